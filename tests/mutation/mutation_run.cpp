/*
 * Drives one reader through its run: MutationRunner installs two guarded arenas, a free()
 * interceptor that takes their blocks back, a fault filter and a hang-watch thread, then feeds the
 * corpus unchanged and then the seeded mutated inputs. Each input gets a fresh MutationFeed whose
 * Guarded buffers come from the arenas; after feed and reset the runner reclaims held buffers and
 * turns leftover slots, refused frees and grown live-block counts into failures. The globals
 * g_current, g_feeding and g_progress are shared with the fault filter and the watch thread, so
 * either can name the input it stopped on.
 */
#include "mutation_run.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "guarded_bytes.h"
#include "live_blocks.h"
#include "seeded_run.h"

namespace {

// The run's seed when MUTATION_SEED is unset; every input's seed is derived from it.
const uint64_t kDefaultRunSeed = 0x5EED15A0C0FFEE01ull;
// Only the first five findings keep their input and are printed; the rest are only counted.
const size_t kMostFindingsKept = 5;
// An input still running after this long hangs: the slowest reader needs milliseconds.
const DWORD kHangMs = 30000;
const size_t kWholeInputSlots = 4;

// --- Guarded buffers that the reader frees itself come back through free().
GuardedArena* volatile g_chunkArena = nullptr;
GuardedArena* volatile g_wholeArena = nullptr;
volatile LONG g_badFrees = 0;

// Claims any block inside either arena, returning true even when the arena refuses it and then
// only counting the refusal; false when neither arena owns the block.
bool TakeBackGuarded(void* block) {
  for (GuardedArena* arena : {g_chunkArena, g_wholeArena}) {
    if (arena != nullptr && arena->Owns(block)) {
      if (!arena->Give(block)) InterlockedIncrement(&g_badFrees);
      return true;
    }
  }
  return false;
}

// --- The input being fed, for the fault report and the watch.
struct CurrentInput {
  const char* reader = nullptr;
  uint64_t index = 0;
  uint64_t seed = 0;
  std::string mutations;
  // Set while an input is fed or recorded and nulled after, so a fault between inputs prints no
  // bytes.
  const ChunkedInput* input = nullptr;
};
CurrentInput g_current;
volatile LONG g_feeding = 0;
volatile LONG g_progress = 0;

// Chunks are joined by "|" and at most `most` bytes shown in all: with most 4 and chunks of 3, 3
// and 2 bytes, the first shows whole, the second one byte followed by "...", and the third only
// "...".
std::string InputText(const ChunkedInput& input, size_t most) {
  std::string text;
  size_t shown = 0;
  for (const Bytes& chunk : input.chunks) {
    if (!text.empty()) text += "|";
    if (shown >= most) {
      text += "...";
      break;
    }
    size_t take = std::min(chunk.size(), most - shown);
    text += HexText(chunk.data(), chunk.size(), take);
    shown += take;
  }
  return text;
}

void PrintCurrent(const char* what, size_t most) {
  fprintf(stderr, "mutation %s: %s with input %llu (seed 0x%016llx, %s): %s\n",
          g_current.reader != nullptr ? g_current.reader : "?", what,
          static_cast<unsigned long long>(g_current.index),
          static_cast<unsigned long long>(g_current.seed), g_current.mutations.c_str(),
          g_current.input != nullptr ? InputText(*g_current.input, most).c_str() : "");
  fflush(stderr);
}

// Names the input and its exception, with up to 4096 bytes of the input, then ends the process
// with the exception code as its exit code.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
  char what[96];
  snprintf(what, sizeof what, "exception 0x%08lx at %p",
           static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
           info->ExceptionRecord->ExceptionAddress);
  PrintCurrent(g_feeding ? what : "fault between inputs", 4096);
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE g_watchStop = nullptr;

// Wakes each second until g_watchStop is set; `still` grows by 1000 only while an input is being
// fed and g_progress has not moved, so thirty such wakes in a row reach kHangMs and end the
// process with exit code 3.
DWORD WINAPI WatchForHangs(void*) {
  LONG seen = g_progress;
  DWORD still = 0;
  while (WaitForSingleObject(g_watchStop, 1000) == WAIT_TIMEOUT) {
    LONG now = g_progress;
    still = now == seen && g_feeding ? still + 1000 : 0;
    seen = now;
    if (still >= kHangMs) {
      PrintCurrent("hang", 4096);
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
  return 0;
}

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The feed's own bookkeeping is no block of the reader's.
class HeapCountPause {
 public:
  // Keeps whether counting was on and restores exactly that, so pauses nest.
  HeapCountPause() : counting_(CountingHeapBlocks()) { CountHeapBlocks(false); }
  ~HeapCountPause() { CountHeapBlocks(counting_); }

 private:
  bool counting_;
};

}  // namespace

uint8_t* MutationFeed::Guarded(const uint8_t* bytes, size_t size) {
  HeapCountPause pause;
  // A buffer that fits a chunk slot takes one, larger ones go to the whole-input arena, and zero
  // bytes still take a slot without a copy.
  GuardedArena* arena = size <= g_chunkArena->Capacity() ? g_chunkArena : g_wholeArena;
  uint8_t* buffer = arena->Take(size);
  if (buffer == nullptr) {
    Fail("no guarded slot for " + std::to_string(size) + " bytes");
    return nullptr;
  }
  if (size > 0) memcpy(buffer, bytes, size);
  held_.push_back(buffer);
  return buffer;
}

uint8_t* MutationFeed::SlotStart(const uint8_t* buffer) const {
  for (GuardedArena* arena : {g_chunkArena, g_wholeArena}) {
    if (arena->Owns(buffer)) return arena->SlotStart(buffer);
  }
  return nullptr;
}

// After this the runner no longer takes the buffer back; the reader's free() reaches
// TakeBackGuarded, and an unknown buffer is ignored.
void MutationFeed::HandOver(const uint8_t* buffer) {
  HeapCountPause pause;
  auto found = std::find(held_.begin(), held_.end(), buffer);
  if (found != held_.end()) held_.erase(found);
}

void MutationFeed::Fail(const std::string& what) {
  HeapCountPause pause;
  failures_.push_back(what);
}

namespace {

std::map<std::string, uint64_t>* g_counts = nullptr;

}  // namespace

void MutationFeed::Count(const char* what) {
  HeapCountPause pause;
  if (g_counts != nullptr) (*g_counts)[what]++;
}

class MutationRunner {
 public:
  // Chunk slots number 16 more than the shape's most chunks, each as large as its largest chunk;
  // whole-input slots hold the largest joined input.
  explicit MutationRunner(const MutationReader& reader)
      : reader_(reader),
        shape_(reader.shape()),
        chunks_(shape_.maxChunkBytes, shape_.maxChunks + 16),
        whole_(shape_.maxInputBytes, kWholeInputSlots) {
    result_.reader = reader.name;
  }

  // The arenas, interceptor, fault filter and watch are in place before `begin` and the corpus are
  // made, and `end` runs before they are taken down in reverse order.
  MutationResult Run() {
    g_chunkArena = &chunks_;
    g_wholeArena = &whole_;
    SetFreeInterceptor(TakeBackGuarded);
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(ReportFault);
    g_watchStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE watch = CreateThread(nullptr, 0, WatchForHangs, nullptr, 0, nullptr);

    std::map<std::string, uint64_t> counts;
    g_counts = &counts;
    if (reader_.begin != nullptr) reader_.begin();
    const std::vector<ChunkedInput> corpus = reader_.corpus();
    reader_.reset();
    // An empty corpus is one finding, with no inputs fed and none reported.
    if (corpus.empty()) {
      Record(0, 0, "", "the corpus is empty", ChunkedInput());
    } else {
      const uint64_t runSeed = SettingNumber("MUTATION_SEED", kDefaultRunSeed);
      // For example 2000 inputs at MUTATION_SCALE 3 make 6000 mutated inputs; the corpus inputs
      // fed first are timed but not counted.
      const uint64_t inputs = reader_.inputs * MutationScale();
      const double start = Now();
      // The real inputs first, as they are: they must pass, and whatever a reader keeps for
      // the life of the process is made before anything is counted.
      for (size_t i = 0; i < corpus.size(); i++) Feed(i, 0, "none", corpus[i]);
      for (uint64_t i = 0; i < inputs; i++) {
        // The seed depends on the run seed, the reader's name and the index, so one seed replays
        // one input: its first draw picks the original and Mutate is given the same seed.
        const uint64_t seed = InputSeed(runSeed, reader_.name, i);
        const ChunkedInput& original = corpus[MutationRandom(seed).Next() % corpus.size()];
        std::string applied;
        ChunkedInput mutated = Mutate(original, shape_, seed, &applied);
        Feed(i, seed, applied, mutated);
      }
      result_.seconds = Now() - start;
      result_.inputs = inputs;
    }

    if (reader_.end != nullptr) reader_.end();
    SetEvent(g_watchStop);
    WaitForSingleObject(watch, INFINITE);
    CloseHandle(watch);
    CloseHandle(g_watchStop);
    SetUnhandledExceptionFilter(previous);
    SetFreeInterceptor(nullptr);
    g_chunkArena = nullptr;
    g_wholeArena = nullptr;

    g_counts = nullptr;
    // Copied from the map, so counts come out sorted by name.
    result_.counts.assign(counts.begin(), counts.end());
    std::string reached;
    for (const auto& [what, count] : result_.counts) reached += "; " + what + " " + std::to_string(count);
    printf("mutation %s: %llu inputs in %.1f s, %.0f inputs/s, %llu findings%s\n", reader_.name,
           static_cast<unsigned long long>(result_.inputs), result_.seconds,
           result_.seconds > 0 ? static_cast<double>(result_.inputs) / result_.seconds : 0.0,
           static_cast<unsigned long long>(result_.findingCount), reached.c_str());
    fflush(stdout);
    return result_;
  }

 private:
  // Snapshots the live block counts and refused frees, runs feed and reset with the feeding flag
  // and heap counting on, then checks what the input left behind.
  void Feed(uint64_t index, uint64_t seed, const std::string& mutations, const ChunkedInput& input) {
    g_current.reader = reader_.name;
    g_current.index = index;
    g_current.seed = seed;
    g_current.mutations = mutations;
    g_current.input = &input;

    MutationFeed feed;
    feed.index_ = index;
    long live[LIVE_BLOCK_KINDS];
    for (int kind = 0; kind < LIVE_BLOCK_KINDS; kind++) live[kind] = LiveBlockCount(kind);
    const LONG badFrees = g_badFrees;

    InterlockedExchange(&g_feeding, 1);
    if (reader_.countHeap) CountHeapBlocks(true);
    reader_.feed(input, feed);
    // Reset runs inside the counted span, so blocks it frees are not reported as left live.
    reader_.reset();
    if (reader_.countHeap) CountHeapBlocks(false);
    InterlockedExchange(&g_feeding, 0);
    InterlockedIncrement(&g_progress);

    // Buffers still held are taken back first, so any slot still taken after that was handed over
    // and never freed.
    for (const uint8_t* buffer : feed.held_) TakeBackGuarded(const_cast<uint8_t*>(buffer));
    if (chunks_.Taken() + whole_.Taken() > 0) {
      feed.Fail(std::to_string(chunks_.Taken() + whole_.Taken()) + " guarded buffers handed to the reader were not freed");
      // Given back, so that the next inputs have their slots.
      chunks_.GiveAll();
      whole_.GiveAll();
    }
    if (g_badFrees != badFrees) feed.Fail("a guarded buffer was freed twice");
    for (int kind = 0; kind < LIVE_BLOCK_KINDS; kind++) {
      if (kind == LIVE_HEAP_BLOCK && !reader_.countHeap) continue;
      // Only growth is reported; fewer live blocks than before pass.
      long leaked = LiveBlockCount(kind) - live[kind];
      if (leaked > 0) {
        feed.Fail(std::to_string(leaked) + " blocks of kind " + std::to_string(kind) + " left live");
      }
    }
    for (const std::string& what : feed.failures_) Record(index, seed, mutations, what, input);
    g_current.input = nullptr;
  }

  void Record(uint64_t index, uint64_t seed, const std::string& mutations, const std::string& what,
              const ChunkedInput& input) {
    result_.findingCount++;
    if (result_.findings.size() >= kMostFindingsKept) return;
    result_.findings.push_back({index, seed, mutations, what, InputText(input, 256)});
    g_current.input = &input;
    PrintCurrent(what.c_str(), 256);
  }

  const MutationReader& reader_;
  MutationShape shape_;
  GuardedArena chunks_;
  GuardedArena whole_;
  MutationResult result_;
};

MutationResult RunMutationReader(const MutationReader& reader) { return MutationRunner(reader).Run(); }

uint64_t MutationScale() {
  uint64_t scale = SettingNumber("MUTATION_SCALE", 1);
  return scale > 0 ? scale : 1;
}

// Two lowercase digits per byte, and "..." when bytes were left out: bytes 0a ff with most 1 give
// "0a...".
std::string HexText(const uint8_t* bytes, size_t size, size_t most) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size && i < most; i++) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  if (size > most) text += "...";
  return text;
}
