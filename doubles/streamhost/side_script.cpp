/*
 * Parses the texts that script the double's side servers into reply lists. Each public
 * Parse*Replies call splits the text on commas and peels an optional "*N" count off each item. It
 * then splits the rest on colons and hands the words to that channel's entry parser, which fills
 * one reply. The result is assigned to the caller's list only when every item parses, so a failed
 * parse leaves the list as it was. All numbers go through one strtoull wrapper that rejects a
 * sign, trailing text and any value above a per-field ceiling.
 */
#include "side_script.h"

#include <errno.h>
#include <stdlib.h>

namespace {

// Larger requests are no test of the client: ENet carries at most this much in one packet
// here, and the client reads at most 20480 bytes of any reply.
const uint64_t kLargestReply = 1u << 20;

// With base 0, strtoull takes decimal, "0x" hex or leading-zero octal; callers pass 10 or 16 to
// pin the base. A leading '-' is refused because strtoull would negate it into a huge unsigned
// value rather than fail.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value, int base = 0) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoull only sets errno on overflow (ERANGE) and never clears it, so a stale value from an
  // earlier call would fail this parse.
  errno = 0;
  unsigned long long parsed = strtoull(text.c_str(), &end, base);
  // The end check rejects trailing text such as "12abc", and the ceiling rejects "4097" for a 4096
  // field; on any failure *value is left untouched.
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

// Always returns at least one item: "" gives one empty string, "a,,b" gives "a", "" and "b", and a
// trailing separator adds an empty last item. The entry parsers rely on this when they read
// words[0] without a size check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> items;
  size_t begin = 0;
  for (;;) {
    size_t at = text.find(separator, begin);
    items.push_back(text.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    if (at == std::string::npos) return items;
    begin = at + 1;
  }
}

// Two hex digits per byte, so "0aff" gives {0x0a, 0xff}; an odd length fails, and an empty text
// succeeds with no bytes. On a bad pair the bytes parsed so far stay in *bytes.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint64_t value = 0;
    if (!ParseNumber(text.substr(i, 2), 0xff, &value, 16)) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// "WxH", both 1 to 4096.
bool ParseSize(const std::string& text, int* width, int* height) {
  // "12x19" splits into "12" and "19"; "x5", "12x" or "1x2x3" fail on an empty part or a third
  // part, and 0 is refused by the w/h check.
  std::vector<std::string> parts = Split(text, 'x');
  uint64_t w = 0, h = 0;
  if (parts.size() != 2 || !ParseNumber(parts[0], 4096, &w, 10) ||
      !ParseNumber(parts[1], 4096, &h, 10) || w == 0 || h == 0)
    return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Base 0, so a seed may be written in decimal or as 0x hex, up to the full 32 bits.
bool ParseSeed(const std::string& text, uint32_t* seed) {
  uint64_t value = 0;
  if (!ParseNumber(text, 0xffffffffu, &value)) return false;
  *seed = static_cast<uint32_t>(value);
  return true;
}

// Splits "ENTRY*N" into the entry and its count.
bool SplitCount(const std::string& item, std::string* entry, uint64_t* count) {
  // rfind splits at the last '*' only, so "a*b*3" is entry "a*b" with count 3; without a '*' the
  // whole item is one answer.
  size_t star = item.rfind('*');
  *count = 1;
  *entry = item;
  if (star == std::string::npos) return true;
  *entry = item.substr(0, star);
  // The count must be 1 to 2^30; "echo*0" is refused rather than giving an entry that answers
  // nothing.
  return ParseNumber(item.substr(star + 1), 1u << 30, count, 10) && *count > 0;
}

// Builds into a local list so that *list changes only when every item parses; the error quotes the
// whole item, including any "*N".
template <typename Reply, typename ParseEntry>
bool ParseList(const std::string& text, const char* what, ParseEntry parseEntry,
               ReplyList<Reply>* list, std::string* error) {
  ReplyList<Reply> parsed;
  for (const std::string& item : Split(text, ',')) {
    typename ReplyList<Reply>::Entry entry;
    std::string body;
    // entry.reply starts from the struct's defaults, so fields an entry does not mention keep them
    // (for example, delayMs 0 and width/height 1).
    if (!SplitCount(item, &body, &entry.count) || !parseEntry(Split(body, ':'), &entry.reply)) {
      *error = std::string(what) + ": entry \"" + item + "\" is not understood";
      return false;
    }
    parsed.entries.push_back(entry);
  }
  *list = parsed;
  return true;
}

// Accepts "echo", "echo:MS" (MS up to 600000), "none", "disconnect" and "malformed:SEED". Plain
// "echo" keeps delayMs 0, which the sessions answer at once.
bool ParseProbe(const std::vector<std::string>& words, ProbeReply* reply) {
  const std::string& name = words[0];
  uint64_t number = 0;
  if (name == "echo" && words.size() <= 2) {
    reply->kind = ProbeReplyKind::kEcho;
    if (words.size() == 2) {
      if (!ParseNumber(words[1], 600000, &number, 10)) return false;
      reply->delayMs = static_cast<uint32_t>(number);
    }
    return true;
  }
  if (words.size() == 1 && name == "none") {
    reply->kind = ProbeReplyKind::kNone;
    return true;
  }
  if (words.size() == 1 && name == "disconnect") {
    reply->kind = ProbeReplyKind::kDisconnect;
    return true;
  }
  if (words.size() == 2 && name == "malformed") {
    reply->kind = ProbeReplyKind::kMalformed;
    return ParseSeed(words[1], &reply->seed);
  }
  return false;
}

bool ParsePoll(const std::vector<std::string>& words, PollReply* reply) {
  const std::string& name = words[0];
  uint64_t number = 0;
  if (words.size() == 1 && (name == "echo" || name == "none" || name == "disconnect")) {
    reply->kind = name == "echo"   ? PollReplyKind::kEcho
                  : name == "none" ? PollReplyKind::kNone
                                   : PollReplyKind::kDisconnect;
    return true;
  }
  // Forms are "op:O", "op:O.S", "op:O:V" and "op:O.S:V"; the operation is at most 0xffff, and the
  // sub and value are 32-bit. Unwritten parts stay 0, so "op:8.2:5" gives operation 8, sub 2 and
  // value 5, while "op:8:5" gives sub 0.
  if (name == "op" && (words.size() == 2 || words.size() == 3)) {
    // op:O or op:O.S, then :V
    reply->kind = PollReplyKind::kOperation;
    std::vector<std::string> parts = Split(words[1], '.');
    // An empty "op:" leaves parts[0] empty, which ParseNumber refuses; "op:1.2.3" fails on the
    // part count.
    if (parts.size() > 2 || !ParseNumber(parts[0], 0xffff, &number)) return false;
    reply->operation = static_cast<uint16_t>(number);
    if (parts.size() == 2) {
      if (!ParseNumber(parts[1], 0xffffffffu, &number)) return false;
      reply->sub = static_cast<uint32_t>(number);
    }
    if (words.size() == 3) {
      if (!ParseNumber(words[2], 0xffffffffu, &number)) return false;
      reply->value = static_cast<uint32_t>(number);
    }
    return true;
  }
  // "text:hello" declares its true length of 5, and "text:hello:9" declares 9 while carrying 5
  // bytes. The text itself cannot hold ',' or ':', because those split the script.
  if (name == "text" && (words.size() == 2 || words.size() == 3)) {
    reply->kind = PollReplyKind::kText;
    reply->text = words[1];
    reply->declaredLength = static_cast<uint32_t>(reply->text.size());
    if (words.size() == 3) {
      if (!ParseNumber(words[2], 0xffffffffu, &number)) return false;
      reply->declaredLength = static_cast<uint32_t>(number);
    }
    return true;
  }
  if (name == "size" && words.size() == 2) {
    reply->kind = PollReplyKind::kSize;
    // The size counts the whole reply. The floor of 28 keeps the text behind offset 28 at zero or
    // more bytes, so the sessions' subtraction cannot wrap; the ceiling is kLargestReply.
    if (!ParseNumber(words[1], kLargestReply, &number, 10) || number < 28) return false;
    reply->size = static_cast<size_t>(number);
    return true;
  }
  if (name == "bytes" && words.size() == 2) {
    reply->kind = PollReplyKind::kBytes;
    return ParseHex(words[1], &reply->bytes);
  }
  if (name == "malformed" && words.size() == 2) {
    reply->kind = PollReplyKind::kMalformed;
    return ParseSeed(words[1], &reply->seed);
  }
  return false;
}

bool ParseCursor(const std::vector<std::string>& words, CursorReply* reply) {
  const std::string& name = words[0];
  uint64_t number = 0;
  if (words.size() == 1 && (name == "arrow" || name == "none" || name == "disconnect")) {
    reply->kind = name == "arrow"  ? CursorReplyKind::kArrow
                  : name == "none" ? CursorReplyKind::kNone
                                   : CursorReplyKind::kDisconnect;
    return true;
  }
  if (name == "solid" && (words.size() == 2 || words.size() == 3)) {
    reply->kind = CursorReplyKind::kSolid;
    // Exactly six hex digits, "RRGGBB", so "ff0000" is red; the length check refuses "f00" and the
    // "0x" prefix that base 16 would otherwise allow.
    if (words[1].size() != 6 || !ParseNumber(words[1], 0xffffff, &number, 16)) return false;
    reply->colour = static_cast<uint32_t>(number);
    // The size is optional: "solid:ff0000" is 1x1 from the defaults, and "solid:ff0000:32x32" is
    // 32 by 32.
    return words.size() == 2 || ParseSize(words[2], &reply->width, &reply->height);
  }
  if (name == "changing" && words.size() <= 2) {
    reply->kind = CursorReplyKind::kChanging;
    return words.size() == 1 || ParseSize(words[1], &reply->width, &reply->height);
  }
  if ((name == "header" || name == "body") && words.size() == 2) {
    reply->kind = name == "header" ? CursorReplyKind::kHeader : CursorReplyKind::kBody;
    return ParseHex(words[1], &reply->bytes);
  }
  // There is no floor here. A size below the picture's own length leaves it unpadded, because the
  // sessions only ever grow the body.
  if (name == "padded" && words.size() == 2) {
    reply->kind = CursorReplyKind::kPadded;
    if (!ParseNumber(words[1], kLargestReply, &number, 10)) return false;
    reply->size = static_cast<size_t>(number);
    return true;
  }
  if (name == "malformed" && words.size() == 2) {
    reply->kind = CursorReplyKind::kMalformed;
    return ParseSeed(words[1], &reply->seed);
  }
  return false;
}

}  // namespace

// Probe entries are read by ParseProbe, for example "echo:250*3,none".
bool ParseProbeReplies(const std::string& text, ReplyList<ProbeReply>* list, std::string* error) {
  return ParseList(text, "probe reply", ParseProbe, list, error);
}

// Poll entries are read by ParsePoll, for example "echo*2,op:8.1:3".
bool ParsePollReplies(const std::string& text, ReplyList<PollReply>* list, std::string* error) {
  return ParseList(text, "poll reply", ParsePoll, list, error);
}

// Cursor entries are read by ParseCursor, for example "arrow,changing*4".
bool ParseCursorReplies(const std::string& text, ReplyList<CursorReply>* list,
                        std::string* error) {
  return ParseList(text, "cursor reply", ParseCursor, list, error);
}

// Only the exact lowercase words match; on failure *mode is left unchanged.
bool ParseSideServerMode(const std::string& text, SideServerMode* mode, std::string* error) {
  if (text == "on") {
    *mode = SideServerMode::kOn;
  } else if (text == "silent") {
    *mode = SideServerMode::kSilent;
  } else {
    *error = "a side server is \"on\" or \"silent\", not \"" + text + "\"";
    return false;
  }
  return true;
}
