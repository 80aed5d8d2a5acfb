// What the stream-host double answers: the reply to each stream-start packet, the reply to
// each special option, and when it drops a client on its own. The texts these are parsed
// from are described in streamhost_main.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "control_layout.h"

enum class HandshakeReplyKind {
  kToken,       // the 12-byte reply
  kShort,       // the 12-byte reply without its last byte
  kLong,        // the 12-byte reply and one zero byte more
  kNone,        // no answer at all
  kDisconnect,  // the client is disconnected instead of answered
};

struct HandshakeReply {
  HandshakeReplyKind kind = HandshakeReplyKind::kToken;
  // Zero-padded; "short" and "long" carry the default token too.
  uint8_t token[control_layout::handshake_reply::kTokenSize] = {};
  uint8_t hevcByte = control_layout::handshake_reply::kHevcNo;
};

enum class OptionReplyKind {
  kEcho,   // the request's option and value
  kValue,  // the request's option and a scripted value
  kNone,   // no answer
  kBytes,  // a reply of a scripted size: the echo laid out in front, zero bytes behind
};

struct OptionReply {
  OptionReplyKind kind = OptionReplyKind::kNone;
  uint32_t value = 0;  // kValue
  size_t size = 0;     // kBytes
  uint32_t delayMs = 0;  // the answer is held back this long
};

struct HostScript {
  // Entry i answers the (i+1)-th stream-start packet of the whole run, whichever connection
  // it came on (the client reconnects between handshake attempts); the last entry repeats.
  std::vector<HandshakeReply> replies;
  std::map<uint16_t, OptionReply> options;
  // When set, a client is disconnected this long after the host answered its stream start.
  bool disconnectAfter = false;
  uint32_t disconnectAfterMs = 0;
};

// The token used when a reply entry names none (and by "short" and "long").
extern const char kDefaultToken[];

// "token:TEXT[,hevc:B]", "short", "long", "none" or "disconnect", separated by commas; B is
// 1 or 0 (the characters '1' and '0') or a byte as 0xNN. False with *error set otherwise.
bool ParseHandshakeReplies(const std::string& text, std::vector<HandshakeReply>* replies,
                           std::string* error);
// "echo", "none", "value:V" or "bytes:N" (V and N decimal or 0x-hexadecimal), each but "none"
// optionally followed by ",after:MS" (the answer held back MS ms, 1 to 86400000).
bool ParseOptionReply(const std::string& text, OptionReply* reply, std::string* error);

// The reply for the stream-start packet with the 0-based number `index`; the default reply
// (default token, H.264) when the script names none.
HandshakeReply HandshakeReplyFor(const HostScript& script, size_t index);
// Unscripted options 3 and 11 (the ones the client waits for) are echoed, others ignored,
// as a working host would.
OptionReply OptionReplyFor(const HostScript& script, uint16_t option);
