/*
 * A received datagram is checked against the ping layout, and every problem found is gathered as a
 * comma-separated list. The token is still read whenever the magic matches.
 */
#include "ping_checks.h"

#include <string.h>

#include "host_record.h"

namespace {

void Note(const char* problem, std::string* problems) {
  if (!problems->empty()) *problems += ',';
  *problems += problem;
}

}  // namespace

PingCheck CheckPing(const uint8_t* data, size_t size) {
  namespace pl = ping_layout;
  PingCheck check;
  check.tokenHex = "-";
  // A wrong size is noted but does not end the check, so a 40-byte datagram that starts with
  // "PING" still counts as a ping.
  if (size != pl::kSize) Note("size", &check.problems);
  check.isPing = size >= pl::kMagicSize && memcmp(&data[pl::kMagic], "PING", pl::kMagicSize) == 0;
  if (!check.isPing) {
    Note("magic", &check.problems);
    return check;
  }
  size_t end = pl::kToken;
  while (end < size && data[end] != 0) ++end;
  check.tokenHex = HexOf(&data[pl::kToken], end - pl::kToken);
  // For example, 32 bytes with no zero byte give a 28-byte token, which is noted as "token".
  if (end - pl::kToken > pl::kLongestToken) Note("token", &check.problems);
  for (size_t i = end; i < size; ++i) {
    if (data[i] != 0) {
      Note("padding", &check.problems);
      break;
    }
  }
  return check;
}
