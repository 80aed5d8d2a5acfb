// Scripted, deterministic impairments of a media stream: which datagrams the double drops,
// repeats, holds back, delays, or accompanies with malformed copies. Each rule is one
// command-line value (described in streamhost_main.cpp):
//
//   ACTION@TARGET[,TARGET]...
//     ACTION   drop | dup | swap[:K] | delay:MS | cut:LEN | garbage
//     TARGET   pN        the datagram with index N (0-based, counted over the run)
//              every:N   every Nth datagram (indices N-1, 2N-1, ...)
//              fN        every datagram of frame number N          (video only)
//              fN.M      the datagram M (0-based) of frame N        (video only)
//              fN.last   the last datagram of frame N               (video only)
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum class ImpairAction {
  kDrop,       // not sent; its sequence number stays used
  kDuplicate,  // sent twice, the copy right behind it
  kSwap,       // held back and sent right after the next K datagrams
  kDelay,      // sent MS ms after its time; the others go on
  kCut,        // a copy cut to LEN bytes goes just before it
  kGarbage,    // a copy with scrambled headers goes just before it
};

struct ImpairTarget {
  enum Kind { kIndex, kEvery, kFrame, kFramePart, kFrameLast } kind = kIndex;
  uint64_t number = 0;  // kIndex: the index; kEvery: N; frame kinds: the frame number
  uint32_t part = 0;    // kFramePart
};

struct ImpairRule {
  ImpairAction action = ImpairAction::kDrop;
  uint32_t argument = 0;  // swap: K; delay: ms; cut: length
  std::vector<ImpairTarget> targets;
};

// Where a datagram stands in its stream.
struct DatagramPlace {
  uint64_t index = 0;
  bool inFrame = false;  // video datagrams have a frame
  uint32_t frame = 0;
  uint32_t part = 0;  // 0-based position in its frame
  bool lastOfFrame = false;
};

// What happens to one datagram; rules that meet on a datagram add up.
struct DatagramFate {
  bool drop = false;
  unsigned duplicates = 0;
  uint32_t delayMs = 0;
  uint32_t swapAfter = 0;  // 0: not held back
  std::vector<uint32_t> cuts;
  unsigned garbage = 0;
};

// `video` allows the frame targets. False with *error set for text that is not a rule.
bool ParseImpairRule(const std::string& text, bool video, ImpairRule* rule, std::string* error);

DatagramFate FateOf(const std::vector<ImpairRule>& rules, const DatagramPlace& place);

// Overwrites the first `headerLength` bytes (fewer when the datagram is shorter) with bytes
// that follow from `seed` alone, so a run repeats exactly.
void ScrambleHeader(std::vector<uint8_t>* datagram, size_t headerLength, uint64_t seed);
