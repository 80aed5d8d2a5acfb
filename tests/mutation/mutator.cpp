/*
 * Applies seeded random edits to a chunked input so that a reader meets malformed bytes, bad
 * length fields and reordered chunks. Mutate copies the input and hands it to a Mutation. The
 * Mutation draws one to four operations from its own MutationRandom, runs each on the copy, and
 * then clips the result to the MutationShape's bounds. InputSeed derives each input's seed from
 * the run seed, the reader's name and the input's index, so a reported input can be remade from
 * those three values. LinesOf and BlocksOf cut corpus texts and records into chunks, and
 * JoinChunks puts them back together for readers of whole files.
 */
#include "mutator.h"

#include <algorithm>

namespace {

// Values that sit at the edges of whatever a field means.
const uint32_t kInteresting[] = {0,          1,          2,          0x7F,       0x80,
                                 0xFF,       0x100,      0x7FFF,     0x8000,     0xFFFF,
                                 0x10000,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};

// Choose treats every value from REPEAT_CHUNKS on as a chunk-level operation, and kOperationNames
// is indexed by these values, so the order here and the names there must stay in step.
enum Operation {
  FLIP_BITS,
  OVERWRITE_WORD,
  RANDOM_BYTES,
  CUT_CHUNK,
  EXTEND_CHUNK,
  INSERT_BYTES,
  DELETE_BYTES,
  LENGTH_FIELD,
  TOKEN,
  REPEAT_CHUNKS,
  DROP_CHUNKS,
  SHUFFLE_CHUNKS,
  SPLIT_CHUNK,
  JOIN_CHUNKS,
  SPLICE,
  OPERATION_COUNT,
};

const char* const kOperationNames[OPERATION_COUNT] = {
    "flip",   "word",   "random", "cut",     "extend", "insert", "delete", "length",
    "token",  "repeat", "drop",   "shuffle", "split",  "join",   "splice"};

// Writes the low `size` bytes of value and drops the higher ones. With size 2 and value 0x1234,
// big-endian gives 12 34 and little-endian gives 34 12.
void PutWord(uint8_t* at, size_t size, uint32_t value, bool bigEndian) {
  for (size_t i = 0; i < size; i++) {
    size_t shift = 8 * (bigEndian ? size - 1 - i : i);
    at[i] = static_cast<uint8_t>(value >> shift);
  }
}

class Mutation {
 public:
  // The shape is held by reference, so it must outlive the Mutation; Mutate keeps both within one
  // call.
  Mutation(const MutationShape& shape, uint64_t seed) : shape_(shape), random_(seed) {}

  void Apply(ChunkedInput* input, std::string* applied) {
    input_ = input;
    // An empty input gets one empty chunk. Every operation also leaves at least one chunk, so
    // AnyChunk and AnyRun always have a chunk to index; Below(0) would return 0 and chunks[0]
    // would not exist.
    if (input_->chunks.empty()) input_->chunks.emplace_back();
    // Below(4) gives 0 to 3, so an input gets 1 to 4 operations.
    const int count = 1 + static_cast<int>(random_.Below(4));
    for (int i = 0; i < count; i++) {
      Operation operation = Choose();
      Run(operation);
      if (applied != nullptr) {
        if (!applied->empty()) *applied += ",";
        *applied += kOperationNames[operation];
      }
    }
    // Bounds are applied once after all operations, so a chunk may grow past them between steps.
    Bound();
  }

 private:
  Operation Choose() {
    for (;;) {
      Operation operation = static_cast<Operation>(random_.Below(OPERATION_COUNT));
      // Operations that need shape data the reader did not give are drawn again, never run as
      // no-ops.
      if (operation == LENGTH_FIELD && shape_.lengthFields.empty()) continue;
      if (operation == TOKEN && shape_.tokens.empty()) continue;
      // Byte mutations are the common case.
      if (operation >= REPEAT_CHUNKS && random_.Chance(40)) continue;
      return operation;
    }
  }

  Bytes& AnyChunk() { return input_->chunks[random_.Below(input_->chunks.size())]; }

  // A run of chunks [first, first + count).
  void AnyRun(size_t* first, size_t* count) {
    // The run never passes the end and is at most 8 long. With 10 chunks and first 7, most is 3,
    // so count is 1 to 3.
    size_t size = input_->chunks.size();
    *first = random_.Below(size);
    size_t most = std::min<size_t>(size - *first, 8);
    *count = 1 + random_.Below(most);
  }

  uint8_t AnyByte() {
    // Zero, all ones, the edges of ASCII and of a byte, or anything.
    static const uint8_t kBytes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x20, 0x0A, 0x0D};
    // Half the time one of the listed edge bytes, otherwise the low byte of a full random draw.
    return random_.Chance(50) ? kBytes[random_.Below(sizeof kBytes)]
                              : static_cast<uint8_t>(random_.Next());
  }

  void Run(Operation operation) {
    switch (operation) {
      case FLIP_BITS: {
        Bytes& chunk = AnyChunk();
        if (chunk.empty()) return;
        // 1 to 4 flips of one bit each. The same bit can be drawn twice, which undoes the first
        // flip.
        for (size_t n = 1 + random_.Below(4); n > 0; n--) {
          chunk[random_.Below(chunk.size())] ^= static_cast<uint8_t>(1u << random_.Below(8));
        }
        return;
      }
      case OVERWRITE_WORD: {
        Bytes& chunk = AnyChunk();
        static const size_t kSizes[] = {1, 2, 4};
        size_t size = kSizes[random_.Below(3)];
        // The word must fit inside the chunk. The offset drawn on the next lines then ranges over
        // 0 to size minus the word's width.
        if (chunk.size() < size) return;
        uint32_t value = kInteresting[random_.Below(sizeof kInteresting / sizeof kInteresting[0])];
        // One time in five, a full random 32-bit value replaces the edge value. PutWord keeps only
        // the bytes that fit.
        if (random_.Chance(20)) value = static_cast<uint32_t>(random_.Next());
        PutWord(&chunk[random_.Below(chunk.size() - size + 1)], size, value, random_.Chance(50));
        return;
      }
      case RANDOM_BYTES: {
        Bytes& chunk = AnyChunk();
        if (chunk.empty()) return;
        size_t at = random_.Below(chunk.size());
        // Overwrites 1 to 8 bytes, clipped at the chunk's end.
        size_t count = std::min<size_t>(chunk.size() - at, 1 + random_.Below(8));
        for (size_t i = 0; i < count; i++) chunk[at + i] = AnyByte();
        return;
      }
      case CUT_CHUNK: {
        Bytes& chunk = AnyChunk();
        if (chunk.empty()) return;
        // Often by a little, so that lengths just short of a header are common.
        size_t keep = random_.Chance(50) ? chunk.size() - 1 - random_.Below(std::min<size_t>(chunk.size(), 4))
                                         : random_.Below(chunk.size());
        chunk.resize(keep);
        return;
      }
      case EXTEND_CHUNK: {
        Bytes& chunk = AnyChunk();
        // Usually 1 to 4 bytes, otherwise up to 256. With copy, each byte is taken from the chunk
        // itself, including bytes appended in earlier rounds.
        size_t count = random_.Chance(50) ? 1 + random_.Below(4) : 1 + random_.Below(256);
        bool copy = !chunk.empty() && random_.Chance(50);
        for (size_t i = 0; i < count; i++) {
          chunk.push_back(copy ? chunk[random_.Below(chunk.size())] : AnyByte());
        }
        return;
      }
      case INSERT_BYTES: {
        Bytes& chunk = AnyChunk();
        // Below(size + 1) lets the insertion land at the very end as well.
        size_t at = random_.Below(chunk.size() + 1);
        Bytes bytes(1 + random_.Below(16));
        for (uint8_t& byte : bytes) byte = AnyByte();
        chunk.insert(chunk.begin() + at, bytes.begin(), bytes.end());
        return;
      }
      case DELETE_BYTES: {
        Bytes& chunk = AnyChunk();
        if (chunk.empty()) return;
        size_t at = random_.Below(chunk.size());
        // Removes 1 to 16 bytes, clipped at the chunk's end.
        size_t count = std::min<size_t>(chunk.size() - at, 1 + random_.Below(16));
        chunk.erase(chunk.begin() + at, chunk.begin() + at + count);
        return;
      }
      case LENGTH_FIELD: {
        const LengthField& field = shape_.lengthFields[random_.Below(shape_.lengthFields.size())];
        Bytes& chunk = AnyChunk();
        // Chunks too short to hold the whole field are left alone.
        if (chunk.size() < field.offset + field.size) return;
        // Width 4 is special-cased because shifting a 32-bit 1u by 32 is undefined. Width 1 gives
        // 0xFF and width 2 gives 0xFFFF.
        const uint32_t most = field.size >= 4 ? 0xFFFFFFFFu : (1u << (8 * field.size)) - 1;
        // Bytes the field would count in this chunk. With 28 bytes and countsFrom 0, the choices
        // are 0, the maximum, 29, 27, or 29 plus up to 63 more.
        const uint32_t present =
            chunk.size() > field.countsFrom ? static_cast<uint32_t>(chunk.size() - field.countsFrom) : 0;
        uint32_t value = 0;
        switch (random_.Below(5)) {
          case 0: value = 0; break;
          case 1: value = most; break;
          case 2: value = present + 1; break;  // just past the bytes present
          // When present is 0, this wraps to 0xFFFFFFFF, and the mask below turns it into the
          // field's maximum.
          case 3: value = present - 1; break;
          default: value = present + 1 + static_cast<uint32_t>(random_.Below(64)); break;
        }
        PutWord(&chunk[field.offset], field.size, value & most, field.bigEndian);
        return;
      }
      case TOKEN: {
        const std::string& token = shape_.tokens[random_.Below(shape_.tokens.size())];
        Bytes& chunk = AnyChunk();
        size_t at = random_.Below(chunk.size() + 1);
        // In place of what stands there, or put in between.
        if (random_.Chance(50) && at < chunk.size()) {
          size_t count = std::min(chunk.size() - at, token.size());
          chunk.erase(chunk.begin() + at, chunk.begin() + at + count);
        }
        chunk.insert(chunk.begin() + at, token.begin(), token.end());
        return;
      }
      case REPEAT_CHUNKS: {
        size_t first, count;
        AnyRun(&first, &count);
        // The run is copied first, because inserting into the same vector would invalidate
        // iterators into it.
        std::vector<Bytes> run(input_->chunks.begin() + first, input_->chunks.begin() + first + count);
        // Four times in five the run is repeated once, otherwise 1 to 16 times, either right after
        // itself or at any position.
        size_t times = random_.Chance(80) ? 1 : 1 + random_.Below(16);
        size_t at = random_.Chance(50) ? first + count : random_.Below(input_->chunks.size() + 1);
        for (size_t t = 0; t < times; t++) input_->chunks.insert(input_->chunks.begin() + at, run.begin(), run.end());
        return;
      }
      case DROP_CHUNKS: {
        if (input_->chunks.size() < 2) return;
        size_t first, count;
        AnyRun(&first, &count);
        // AnyRun already stops at the end. This stops the drop from taking every chunk, so at
        // least one is left.
        if (count >= input_->chunks.size()) count = input_->chunks.size() - 1;
        input_->chunks.erase(input_->chunks.begin() + first, input_->chunks.begin() + first + count);
        return;
      }
      case SHUFFLE_CHUNKS: {
        std::vector<Bytes>& chunks = input_->chunks;
        if (chunks.size() < 2) return;
        // Three reorderings: swap two chunks (possibly the same one), reverse a run, or shuffle a
        // run with the loop below, which swaps each place with a random earlier or equal place.
        switch (random_.Below(3)) {
          case 0:
            std::swap(chunks[random_.Below(chunks.size())], chunks[random_.Below(chunks.size())]);
            return;
          case 1: {
            size_t first, count;
            AnyRun(&first, &count);
            std::reverse(chunks.begin() + first, chunks.begin() + first + count);
            return;
          }
          default: {
            size_t first, count;
            AnyRun(&first, &count);
            for (size_t i = count; i > 1; i--) {
              std::swap(chunks[first + i - 1], chunks[first + random_.Below(i)]);
            }
            return;
          }
        }
      }
      case SPLIT_CHUNK: {
        size_t index = random_.Below(input_->chunks.size());
        Bytes& chunk = input_->chunks[index];
        if (chunk.size() < 2) return;
        // The split point is 1 to size - 1, so both halves are non-empty. The tail is copied
        // before the resize and the insert, which can invalidate `chunk`.
        size_t at = 1 + random_.Below(chunk.size() - 1);
        Bytes tail(chunk.begin() + at, chunk.end());
        chunk.resize(at);
        input_->chunks.insert(input_->chunks.begin() + index + 1, tail);
        return;
      }
      case JOIN_CHUNKS: {
        if (input_->chunks.size() < 2) return;
        // index stays below the last position, so a next chunk exists. Its bytes are appended
        // before it is erased, while the reference is still valid.
        size_t index = random_.Below(input_->chunks.size() - 1);
        Bytes& chunk = input_->chunks[index];
        const Bytes& next = input_->chunks[index + 1];
        chunk.insert(chunk.end(), next.begin(), next.end());
        input_->chunks.erase(input_->chunks.begin() + index + 1);
        return;
      }
      case SPLICE: {
        // Bytes of one chunk over those of another, at the same offset or anywhere.
        const Bytes from = AnyChunk();
        Bytes& to = AnyChunk();
        if (from.empty() || to.empty()) return;
        size_t at = random_.Below(from.size());
        size_t count = std::min<size_t>(from.size() - at, 1 + random_.Below(32));
        // Reusing the source offset can fall past the target's end, and then nothing is done. The
        // copy is clipped to the target, so SPLICE never changes a chunk's length.
        size_t place = random_.Chance(50) ? at : random_.Below(to.size());
        if (place >= to.size()) return;
        count = std::min(count, to.size() - place);
        std::copy(from.begin() + at, from.begin() + at + count, to.begin() + place);
        return;
      }
      // Choose draws below OPERATION_COUNT, so this case is never taken.
      case OPERATION_COUNT:
        return;
    }
  }

  // Drops chunks past maxChunks, cuts each chunk to maxChunkBytes, then keeps a running total. The
  // first chunk that would pass maxInputBytes is cut to the room left, and all later chunks are
  // removed. With a limit of 100 and chunks of 60 and 60, the second keeps 40; if the total is
  // already at the limit, the next chunk is kept empty.
  void Bound() {
    std::vector<Bytes>& chunks = input_->chunks;
    if (chunks.size() > shape_.maxChunks) chunks.resize(shape_.maxChunks);
    size_t total = 0;
    for (size_t i = 0; i < chunks.size(); i++) {
      if (chunks[i].size() > shape_.maxChunkBytes) chunks[i].resize(shape_.maxChunkBytes);
      if (total + chunks[i].size() > shape_.maxInputBytes) {
        chunks[i].resize(shape_.maxInputBytes - total);
        chunks.resize(i + 1);
        break;
      }
      total += chunks[i].size();
    }
  }

  const MutationShape& shape_;
  MutationRandom random_;
  ChunkedInput* input_ = nullptr;
};

}  // namespace

// The name's hash and the index spread by an odd multiplier are XORed into the run seed, then one
// step of the generator mixes the result. Different readers or indexes in one run therefore start
// from different states.
uint64_t InputSeed(uint64_t runSeed, const std::string& reader, uint64_t index) {
  // FNV-1a of the reader's name keeps the readers' inputs apart.
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : reader) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  MutationRandom random(runSeed ^ hash ^ (index * 0xD6E8FEB86659FD93ull));
  return random.Next();
}

ChunkedInput Mutate(const ChunkedInput& input, const MutationShape& shape, uint64_t seed,
                    std::string* applied) {
  // The caller's corpus entry stays untouched, and `applied` is cleared so that it names only this
  // call's operations.
  ChunkedInput mutated = input;
  if (applied != nullptr) applied->clear();
  Mutation(shape, seed).Apply(&mutated, applied);
  return mutated;
}

Bytes JoinChunks(const ChunkedInput& input) {
  Bytes joined;
  for (const Bytes& chunk : input.chunks) joined.insert(joined.end(), chunk.begin(), chunk.end());
  return joined;
}

// Each chunk keeps its line feed, so "a\nb" gives "a\n" and "b", and joining restores the text
// exactly. Empty text gives no chunks, and Apply then adds one empty chunk.
ChunkedInput LinesOf(const std::string& text) {
  ChunkedInput input;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    input.chunks.emplace_back(text.begin() + start, text.begin() + end);
    start = end;
  }
  return input;
}

ChunkedInput BlocksOf(const Bytes& bytes, size_t size) {
  ChunkedInput input;
  // The last block may be short: 20 bytes with size 8 give blocks of 8, 8 and 4.
  for (size_t at = 0; at < bytes.size(); at += size) {
    input.chunks.emplace_back(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + size));
  }
  return input;
}
