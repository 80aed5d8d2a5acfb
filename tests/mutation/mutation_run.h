// Runs readers of outside data over mutated inputs, in process: each input made from the
// reader's corpus by the seeded mutator, its bytes placed at the end of a page behind which
// nothing may be read, its blocks counted live, and a watch that names the input should the
// program fault or the input hang. A run prints, per reader, the inputs it made and how many
// it fed per second.
//
// A reader is one row: its name, its corpus of real inputs, the shape of its inputs for the
// mutator, and a function that feeds one input and says what went wrong, if anything.
//
// Settings (README "Test settings"): MUTATION_SCALE multiplies every reader's number of
// inputs (a longer run), MUTATION_SEED changes the run's seed (other inputs; the same seed
// makes the same inputs again).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "mutator.h"

class GuardedArena;

// What a reader's feed works with for one input.
class MutationFeed {
 public:
  // The input's number among the reader's inputs (for readers that vary something by it).
  uint64_t Index() const { return index_; }

  // `bytes` copied so that they end at a page that may not be touched. The buffer is given
  // back after the input, unless HandOver passed it to the reader, which then frees it
  // with free(). The room in front of the bytes, up to SlotStart, is the feed's too. Null
  // (and a failure) when the bytes do not fit or no slot is left.
  uint8_t* Guarded(const uint8_t* bytes, size_t size);
  uint8_t* Guarded(const Bytes& bytes) { return Guarded(bytes.data(), bytes.size()); }
  uint8_t* SlotStart(const uint8_t* buffer) const;
  void HandOver(const uint8_t* buffer);

  // Something the reader must never do happened with this input.
  void Fail(const std::string& what);
  // Something worth counting over the run happened (how far the inputs reach).
  void Count(const char* what);

 private:
  friend class MutationRunner;
  uint64_t index_ = 0;
  GuardedArena* arena_ = nullptr;
  std::vector<const uint8_t*> held_;
  std::vector<std::string> failures_;
};

struct MutationReader {
  const char* name;
  // Real inputs: the fixtures and the files the tests write.
  std::vector<ChunkedInput> (*corpus)();
  MutationShape (*shape)();
  // Before the run and after it (either may be null): the seams the reader's feed needs, in
  // place and back.
  void (*begin)();
  void (*end)();
  // Feeds one input. Before the first input and after each one the runner calls `reset`,
  // which leaves the reader as at its start, holding nothing.
  void (*feed)(const ChunkedInput& input, MutationFeed& feed);
  void (*reset)();
  // Inputs of one run before MUTATION_SCALE.
  uint64_t inputs;
  // Counts every heap block the feed leaves live (programs linked with heap_blocks); the
  // stream rows count their own blocks through the core's seams instead.
  bool countHeap;
};

struct MutationFinding {
  uint64_t index;
  uint64_t seed;
  std::string mutations;
  std::string what;
  std::string input;  // its chunks in hexadecimal, cut short
};

struct MutationResult {
  std::string reader;
  uint64_t inputs = 0;
  double seconds = 0;
  std::vector<std::pair<std::string, uint64_t>> counts;  // of MutationFeed::Count, by name
  std::vector<MutationFinding> findings;  // the first few
  uint64_t findingCount = 0;
};

// Runs the reader over its corpus unchanged and then over its mutated inputs, and prints
// "mutation <reader>: <inputs> inputs in <s> s, <n> inputs/s, <k> findings" and the counts.
MutationResult RunMutationReader(const MutationReader& reader);

// The setting MUTATION_SCALE (1 when unset).
uint64_t MutationScale();

// `bytes` in hexadecimal, at most `most` bytes of it.
std::string HexText(const uint8_t* bytes, size_t size, size_t most = 64);
