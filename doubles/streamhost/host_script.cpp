/*
 * Turns the command-line texts for handshake and option replies into HostScript entries, and looks
 * those entries up while the double runs. Both parsers write their result only after the whole
 * text has parsed, so a failure leaves the caller's value as it was and reports through *error.
 * The lookups fall back to defaults when the script names nothing: the default token reply for
 * stream starts, and for options either an echo (3 and 11) or no answer.
 */
#include "host_script.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

namespace reply_layout = control_layout::handshake_reply;

// Base 0 lets strtoull read decimal, 0x-hexadecimal and leading-zero octal, so "010" gives 8.
// Signs are refused here because strtoull would negate "-1" into a huge value.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long parsed = strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "" gives one empty item, which later fails
// as an unknown entry.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t begin = 0;
  for (;;) {
    size_t comma = text.find(',', begin);
    size_t count = comma == std::string::npos ? std::string::npos : comma - begin;
    items.push_back(text.substr(begin, count));
    if (comma == std::string::npos) return items;
    begin = comma + 1;
  }
}

// Zeroing first pads a shorter token; callers keep the text within kTokenSize.
void SetToken(const std::string& text, HandshakeReply* reply) {
  memset(reply->token, 0, sizeof reply->token);
  memcpy(reply->token, text.data(), text.size());
}

bool ParseHevcByte(const std::string& text, uint8_t* byte) {
  if (text == "1") {
    *byte = reply_layout::kHevcYes;
    return true;
  }
  if (text == "0") {
    *byte = reply_layout::kHevcNo;
    return true;
  }
  uint64_t value = 0;
  // Anything but "1" or "0" must be spelled 0xNN and fit a byte: "0x1f" gives 31, and "0x100"
  // fails.
  if (!StartsWith(text, "0x") || !ParseNumber(text, 0xff, &value)) return false;
  *byte = static_cast<uint8_t>(value);
  return true;
}

HandshakeReply DefaultReply() {
  HandshakeReply reply;
  SetToken(kDefaultToken, &reply);
  return reply;
}

}  // namespace

const char kDefaultToken[] = "STREAMHOST";
static_assert(sizeof kDefaultToken - 1 == control_layout::handshake_reply::kTokenSize,
              "the default token fills the token field");

bool ParseHandshakeReplies(const std::string& text, std::vector<HandshakeReply>* replies,
                           std::string* error) {
  std::vector<HandshakeReply> parsed;
  for (const std::string& item : SplitCommas(text)) {
    // An hevc entry amends the token reply just before it instead of adding one, so
    // "token:AB,hevc:1,short" yields two replies; a second hevc entry overwrites the first.
    if (StartsWith(item, "hevc:")) {
      if (parsed.empty() || parsed.back().kind != HandshakeReplyKind::kToken) {
        *error = "reply: \"" + item + "\" must follow a token entry";
        return false;
      }
      if (!ParseHevcByte(item.substr(5), &parsed.back().hevcByte)) {
        *error = "reply: \"" + item + "\" is not hevc:1, hevc:0 or hevc:0xNN";
        return false;
      }
      continue;
    }
    // Each other entry starts from the default reply, so short, long, none and disconnect carry
    // the default token and kHevcNo.
    HandshakeReply reply = DefaultReply();
    if (StartsWith(item, "token:")) {
      std::string token = item.substr(6);
      if (token.empty() || token.size() > reply_layout::kTokenSize) {
        *error = "reply: the token in \"" + item + "\" must have 1 to 10 characters";
        return false;
      }
      SetToken(token, &reply);
    } else if (item == "short") {
      reply.kind = HandshakeReplyKind::kShort;
    } else if (item == "long") {
      reply.kind = HandshakeReplyKind::kLong;
    } else if (item == "none") {
      reply.kind = HandshakeReplyKind::kNone;
    } else if (item == "disconnect") {
      reply.kind = HandshakeReplyKind::kDisconnect;
    } else {
      *error = "reply: unknown entry \"" + item + "\"";
      return false;
    }
    parsed.push_back(reply);
  }
  *replies = parsed;
  return true;
}

bool ParseOptionReply(const std::string& fullText, OptionReply* reply, std::string* error) {
  OptionReply parsed;
  uint64_t number = 0;
  std::string text = fullText;
  // Only the first ",after:" is split off: "value:7,after:250" leaves "value:7" with a 250 ms
  // delay. Both after:0 and a delay on "none" are refused.
  size_t after = fullText.find(",after:");
  if (after != std::string::npos) {
    text = fullText.substr(0, after);
    if (!ParseNumber(fullText.substr(after + 7), 86400000, &number) || number == 0 ||
        text == "none") {
      *error = "option reply \"" + fullText + "\": after:MS takes 1 to 86400000 behind an answer";
      return false;
    }
    parsed.delayMs = static_cast<uint32_t>(number);
  }
  if (text == "echo") {
    parsed.kind = OptionReplyKind::kEcho;
  } else if (text == "none") {
    parsed.kind = OptionReplyKind::kNone;
  } else if (StartsWith(text, "value:") && ParseNumber(text.substr(6), 0xffffffffu, &number)) {
    parsed.kind = OptionReplyKind::kValue;
    parsed.value = static_cast<uint32_t>(number);
  } else if (StartsWith(text, "bytes:") && ParseNumber(text.substr(6), 65536, &number) &&
             number > 0) {
    parsed.kind = OptionReplyKind::kBytes;
    parsed.size = static_cast<size_t>(number);
  } else {
    *error = "option reply \"" + text + "\" is not echo, none, value:V or bytes:N (1 to 65536)";
    return false;
  }
  *reply = parsed;
  return true;
}

HandshakeReply HandshakeReplyFor(const HostScript& script, size_t index) {
  if (script.replies.empty()) return DefaultReply();
  // Indices past the end reuse the last entry: with three replies, index 5 gets replies[2].
  return script.replies[index < script.replies.size() ? index : script.replies.size() - 1];
}

OptionReply OptionReplyFor(const HostScript& script, uint16_t option) {
  auto found = script.options.find(option);
  if (found != script.options.end()) return found->second;
  OptionReply reply;
  if (option == 3 || option == 11) reply.kind = OptionReplyKind::kEcho;
  return reply;
}
