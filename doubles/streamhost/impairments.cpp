/*
 * Parses ACTION@TARGET rules and decides, for one datagram's place in its stream, what all the
 * rules together do to it. ParseImpairRule fills a rule only when the action and every
 * comma-separated target parse. FateOf checks each rule against a DatagramPlace and adds the
 * effects of every matching rule into one DatagramFate. ScrambleHeader overwrites header bytes
 * with values fixed by a seed alone.
 */
#include "impairments.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Bounds that keep a scripted run within what a test waits for.
const uint64_t kLargestSwap = 1000;
const uint64_t kLongestDelayMs = 60000;
const uint64_t kLongestCut = 65535;

// The first character must be a digit, so signs, spaces and empty text fail. Only base 10 is read,
// and max is inclusive.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

// The action name is everything before the first colon. Drop, dup and garbage take no argument.
// Swap defaults to K=1, delay needs 1 to 60000 ms, and cut accepts 0 to 65535.
bool ParseAction(const std::string& text, ImpairRule* rule) {
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  bool hasArgument = colon != std::string::npos;
  uint64_t argument = 0;
  std::string argumentText = hasArgument ? text.substr(colon + 1) : std::string();
  if (name == "drop" || name == "dup" || name == "garbage") {
    if (hasArgument) return false;
    rule->action = name == "drop"  ? ImpairAction::kDrop
                   : name == "dup" ? ImpairAction::kDuplicate
                                   : ImpairAction::kGarbage;
    return true;
  }
  if (name == "swap") {
    if (!hasArgument) argument = 1;
    else if (!ParseNumber(argumentText, kLargestSwap, &argument) || argument == 0) return false;
    rule->action = ImpairAction::kSwap;
  } else if (name == "delay") {
    if (!hasArgument || !ParseNumber(argumentText, kLongestDelayMs, &argument) || argument == 0)
      return false;
    rule->action = ImpairAction::kDelay;
  } else if (name == "cut") {
    if (!hasArgument || !ParseNumber(argumentText, kLongestCut, &argument)) return false;
    rule->action = ImpairAction::kCut;
  } else {
    return false;
  }
  // The cast is exact because every bound above fits in uint32_t.
  rule->argument = static_cast<uint32_t>(argument);
  return true;
}

bool ParseTarget(const std::string& text, bool video, ImpairTarget* target) {
  if (text.compare(0, 6, "every:") == 0) {
    target->kind = ImpairTarget::kEvery;
    // every:0 is refused because Hits divides by N.
    return ParseNumber(text.substr(6), UINT64_MAX, &target->number) && target->number > 0;
  }
  // A lone "p" fails on the size check; pN takes any 64-bit index.
  if (text.size() > 1 && text[0] == 'p') {
    target->kind = ImpairTarget::kIndex;
    return ParseNumber(text.substr(1), UINT64_MAX, &target->number);
  }
  // Frame targets parse only for video, so for audio "f3" falls through to false. "f12.3" gives
  // frame 12, part 3, and "f12.last" gives kFrameLast.
  if (text.size() > 1 && text[0] == 'f' && video) {
    size_t dot = text.find('.');
    if (!ParseNumber(text.substr(1, dot == std::string::npos ? std::string::npos : dot - 1),
                     UINT32_MAX, &target->number))
      return false;
    if (dot == std::string::npos) {
      target->kind = ImpairTarget::kFrame;
      return true;
    }
    std::string part = text.substr(dot + 1);
    if (part == "last") {
      target->kind = ImpairTarget::kFrameLast;
      return true;
    }
    uint64_t number = 0;
    if (!ParseNumber(part, UINT32_MAX, &number)) return false;
    target->kind = ImpairTarget::kFramePart;
    target->part = static_cast<uint32_t>(number);
    return true;
  }
  return false;
}

bool Hits(const ImpairTarget& target, const DatagramPlace& place) {
  switch (target.kind) {
    case ImpairTarget::kIndex:
      return place.index == target.number;
    case ImpairTarget::kEvery:
      // With N=3 the hits are indices 2, 5, 8, and so on.
      return (place.index + 1) % target.number == 0;
    case ImpairTarget::kFrame:
      return place.inFrame && place.frame == target.number;
    case ImpairTarget::kFramePart:
      return place.inFrame && place.frame == target.number && place.part == target.part;
    case ImpairTarget::kFrameLast:
      return place.inFrame && place.frame == target.number && place.lastOfFrame;
  }
  return false;
}

}  // namespace

bool ParseImpairRule(const std::string& text, bool video, ImpairRule* rule, std::string* error) {
  ImpairRule parsed;
  size_t at = text.find('@');
  // A missing '@' fails at once, without looking at the targets.
  bool ok = at != std::string::npos && ParseAction(text.substr(0, at), &parsed);
  if (ok) {
    size_t begin = at + 1;
    for (;;) {
      size_t comma = text.find(',', begin);
      ImpairTarget target;
      std::string item =
          text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
      // An empty target, such as one left by a trailing comma, fails the whole rule.
      if (!ParseTarget(item, video, &target)) {
        ok = false;
        break;
      }
      parsed.targets.push_back(target);
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
  }
  if (!ok) {
    *error = "impairment \"" + text + "\" is not ACTION@TARGET,... (actions drop, dup, swap[:K], " +
             "delay:MS, cut:LEN, garbage; targets pN, every:N" +
             (video ? ", fN, fN.M, fN.last)" : "; audio has no frames)");
    return false;
  }
  *rule = parsed;
  return true;
}

DatagramFate FateOf(const std::vector<ImpairRule>& rules, const DatagramPlace& place) {
  DatagramFate fate;
  for (const ImpairRule& rule : rules) {
    bool hit = false;
    // A rule counts once for a datagram, however many of its targets match.
    for (const ImpairTarget& target : rule.targets) hit = hit || Hits(target, place);
    if (!hit) continue;
    // Effects add up across rules. Two dup rules give duplicates 2, swap:2 and swap:3 give
    // swapAfter 5, and each cut adds its own length.
    switch (rule.action) {
      case ImpairAction::kDrop: fate.drop = true; break;
      case ImpairAction::kDuplicate: ++fate.duplicates; break;
      case ImpairAction::kSwap: fate.swapAfter += rule.argument; break;
      case ImpairAction::kDelay: fate.delayMs += rule.argument; break;
      case ImpairAction::kCut: fate.cuts.push_back(rule.argument); break;
      case ImpairAction::kGarbage: ++fate.garbage; break;
    }
  }
  return fate;
}

void ScrambleHeader(std::vector<uint8_t>* datagram, size_t headerLength, uint64_t seed) {
  // xorshift64*: the seed alone fixes the bytes.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  // Only the first min(headerLength, size) bytes change. Each byte takes the top 8 bits of the
  // advanced state, so the same seed gives the same bytes.
  size_t count = headerLength < datagram->size() ? headerLength : datagram->size();
  for (size_t i = 0; i < count; ++i) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    (*datagram)[i] = static_cast<uint8_t>((state * 0x2545F4914F6CDD1Dull) >> 56);
  }
}
