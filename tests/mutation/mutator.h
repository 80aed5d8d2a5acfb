// A seeded mutator of inputs: the same seed gives the same mutated input on every machine and
// in every run, so that any input a run reports can be made again from its seed.
//
// An input is a sequence of chunks, as its reader takes it: the datagrams of a stream, the
// lines of a text file, the blocks of a record. The mutations work on the bytes of a chunk
// (bits flipped, words overwritten, bytes cut, added or moved, length fields set to 0, to
// their maximum and to just past the bytes present, words of the format put in) and on the
// chunks themselves (repeated, dropped, shuffled, split, joined).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "seeded_run.h"

typedef std::vector<uint8_t> Bytes;

struct ChunkedInput {
  std::vector<Bytes> chunks;
};

// A length field of a chunk: `size` bytes (1, 2 or 4) at `offset`, counting the chunk's bytes
// from `countsFrom` to its end.
struct LengthField {
  size_t offset;
  size_t size;
  bool bigEndian;
  size_t countsFrom;
};

// What the mutator may make of a reader's inputs.
struct MutationShape {
  // Longer chunks are cut to this: a datagram longer than the receive buffer never reaches
  // the reader, a file line is bounded only by the whole input.
  size_t maxChunkBytes = 4096;
  size_t maxChunks = 256;
  // All chunks together; longer inputs lose their last chunks.
  size_t maxInputBytes = 65536;
  std::vector<LengthField> lengthFields;
  // Words of a text format, put in whole.
  std::vector<std::string> tokens;
};

class MutationRandom : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // 0 to bound - 1; 0 when bound is 0.
  size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }
  bool Chance(unsigned percent) { return Below(100) < percent; }
};

// The seed of input `index` of the reader `reader` in a run seeded `runSeed`.
uint64_t InputSeed(uint64_t runSeed, const std::string& reader, uint64_t index);

// A copy of `input` with 1 to 4 mutations chosen by `seed`, kept within the shape's bounds.
// `applied`, when given, receives the mutations' names in the order they were made.
ChunkedInput Mutate(const ChunkedInput& input, const MutationShape& shape, uint64_t seed,
                    std::string* applied = nullptr);

// The chunks joined, as a file holds them.
Bytes JoinChunks(const ChunkedInput& input);
// `text` cut after every line feed: the chunks of a text file.
ChunkedInput LinesOf(const std::string& text);
// `bytes` cut every `size` bytes: the chunks of a record of blocks.
ChunkedInput BlocksOf(const Bytes& bytes, size_t size);
