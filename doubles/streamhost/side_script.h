// What the double's two side servers answer: the network-delay server's answer to each probe
// and to each server-operation poll, and the cursor server's answer to each cursor request.
// The texts these are parsed from are described in streamhost_main.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// How a side server takes part at all.
enum class SideServerMode {
  kOn,      // an ENet server on 127.0.0.1 and ::1
  kSilent,  // a UDP port on 127.0.0.1 that reads nothing and answers nothing
};

enum class ProbeReplyKind {
  kEcho,        // the probe's own bytes, after `delayMs`
  kNone,        // no answer
  kDisconnect,  // the client is disconnected instead of answered
  kMalformed,   // a malformed answer from the seeded generator
};

struct ProbeReply {
  ProbeReplyKind kind = ProbeReplyKind::kEcho;
  uint32_t delayMs = 0;
  uint32_t seed = 0;  // kMalformed
};

enum class PollReplyKind {
  kEcho,        // the poll itself: operation 4, sub-operation 0, which asks nothing
  kOperation,   // operation `operation`, sub-operation `sub`, value at 16 `value`
  kText,        // operation 8 carrying `text`, its length field `declaredLength`
  kSize,        // operation 8 of `size` bytes in all, declaring the text behind offset 28
  kBytes,       // exactly `bytes`
  kNone,        // no answer
  kDisconnect,  // the client is disconnected instead of answered
  kMalformed,   // a malformed answer from the seeded generator
};

struct PollReply {
  PollReplyKind kind = PollReplyKind::kEcho;
  uint16_t operation = 0;
  uint32_t sub = 0;
  uint32_t value = 0;
  std::string text;
  uint32_t declaredLength = 0;
  size_t size = 0;
  std::vector<uint8_t> bytes;
  uint32_t seed = 0;
};

enum class CursorReplyKind {
  kArrow,       // a small white arrow with a dark edge
  kSolid,       // a picture of one colour
  kChanging,    // a picture of one colour that differs from every earlier reply's
  kHeader,      // `bytes` as the first packet, then a 1x1 red picture
  kBody,        // a valid header, then `bytes` as the body
  kPadded,      // a valid header, then a 1x1 red picture padded with zeros to `size` bytes
  kNone,        // no answer
  kDisconnect,  // the client is disconnected instead of answered
  kMalformed,   // a malformed answer from the seeded generator
};

struct CursorReply {
  CursorReplyKind kind = CursorReplyKind::kArrow;
  uint32_t colour = 0;  // 0xRRGGBB, kSolid
  int width = 1;        // kSolid, kChanging
  int height = 1;
  std::vector<uint8_t> bytes;
  size_t size = 0;
  uint32_t seed = 0;
};

// A list of answers: entry i answers the i-th request of the whole run (every connection of
// the channel counts), an entry with a count answering that many in a row; the last entry
// answers every request after the list.
template <typename Reply>
struct ReplyList {
  struct Entry {
    Reply reply;
    uint64_t count = 1;
  };
  std::vector<Entry> entries;

  // The answer to the request with the 0-based number `index`, and that request's number
  // within its entry (the generator's counter for malformed answers).
  const Reply& For(uint64_t index, uint64_t* withinEntry) const {
    static const Reply kDefault;
    uint64_t first = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      bool last = i + 1 == entries.size();
      if (last || index < first + entries[i].count) {
        *withinEntry = index - first;
        return entries[i].reply;
      }
      first += entries[i].count;
    }
    *withinEntry = index;
    return kDefault;
  }
};

struct SideScript {
  SideServerMode delayMode = SideServerMode::kOn;
  SideServerMode cursorMode = SideServerMode::kOn;
  ReplyList<ProbeReply> probes;
  ReplyList<PollReply> polls;
  ReplyList<CursorReply> cursors;
};

// Lists of entries separated by commas, each optionally followed by "*N" (N answers in a
// row). False with *error set when an entry is not understood.
bool ParseProbeReplies(const std::string& text, ReplyList<ProbeReply>* list, std::string* error);
bool ParsePollReplies(const std::string& text, ReplyList<PollReply>* list, std::string* error);
bool ParseCursorReplies(const std::string& text, ReplyList<CursorReply>* list,
                        std::string* error);
// "on" or "silent".
bool ParseSideServerMode(const std::string& text, SideServerMode* mode, std::string* error);
