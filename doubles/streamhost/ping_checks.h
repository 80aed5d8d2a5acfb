// The client's keep-alive datagram on the video and audio ports: 32 bytes, "PING", the
// session token as text up to its zero byte (at most 10 characters), zero bytes after it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace ping_layout {
constexpr size_t kSize = 32;
constexpr size_t kMagic = 0;  // the characters "PING"
constexpr size_t kMagicSize = 4;
constexpr size_t kToken = 4;  // the token text, then zero bytes up to kSize
constexpr size_t kLongestToken = 10;
}  // namespace ping_layout

struct PingCheck {
  bool isPing = false;     // begins with "PING": the double learns the client's address
  std::string tokenHex;    // the token's bytes ("-" for none)
  std::string problems;    // empty when the datagram is a proper ping; "a,b,..." otherwise
};

PingCheck CheckPing(const uint8_t* data, size_t size);
