/*
 * Builds the keep-alive datagram, looks up the host's IPv4 address and keeps it in file-level
 * state, and runs the loop that sends the datagram from one stream's socket. ResolvePingAddress
 * must succeed before RunPingThread starts, because the thread copies g_pingAddress into its
 * destination once, at its start. ForgetPingAddress only clears the flag, so the next resolve
 * looks the host up again.
 */
#include "udp_ping.h"

#include <ws2tcpip.h>

#include <string.h>

#include "connection.h"
#include "core_log.h"
#include "handshake.h"

namespace {

in_addr g_pingAddress;
// Set only after g_pingAddress is written, so a nonzero flag means the address is complete.
volatile LONG g_pingAddressKnown = 0;

}  // namespace

void BuildPingDatagram(const char* token, uint8_t datagram[PING_DATAGRAM_LENGTH]) {
  // Zeroing first fills the padding behind a short token: a 6-character token leaves bytes 10 to
  // 31 zero.
  memset(datagram, 0, PING_DATAGRAM_LENGTH);
  memcpy(datagram + PING_OFFSET_MAGIC, kPingMagic, PING_MAGIC_LENGTH);
  for (int i = 0; i < PING_TOKEN_MAX_LENGTH && token[i] != '\0'; i++) {
    datagram[PING_OFFSET_TOKEN + i] = static_cast<uint8_t>(token[i]);
  }
}

int ResolvePingAddress(void) {
  if (g_pingAddressKnown) {
    return 0;
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  int error = getaddrinfo(g_serverAddress, nullptr, &hints, &result);
  if (error == 0 && result == nullptr) {
    error = -1;
  }
  if (error != 0) {
    CoreLog("Ping address of %s not found: %d\n", g_serverAddress, error);
    if (result != nullptr) freeaddrinfo(result);
    return error;
  }
  // Only the first result is used; AF_INET in the hints makes ai_addr a sockaddr_in.
  g_pingAddress = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  InterlockedExchange(&g_pingAddressKnown, 1);
  return 0;
}

void ForgetPingAddress(void) {
  InterlockedExchange(&g_pingAddressKnown, 0);
}

void RunPingThread(const PingThreadConfig* config) {
  if (config->startText != nullptr) CoreLog(config->startText);

  uint8_t datagram[PING_DATAGRAM_LENGTH];
  BuildPingDatagram(g_sessionToken, datagram);
  sockaddr_in destination = {};
  destination.sin_family = AF_INET;
  destination.sin_addr = g_pingAddress;
  // The port is read once, so a later change to *config->port does not reach a running thread.
  destination.sin_port = htons(static_cast<u_short>(*config->port & 0xFFFF));

  bool failing = false;
  while (!PltIsStopRequested(config->thread)) {
    int error = MediaSocketSend(config->socket, datagram, PING_DATAGRAM_LENGTH, &destination);
    if (error != 0 && !failing) {
      CoreLog(config->sendFailedText, error);
    }
    // Any successful send resets the flag, so the first failure after a recovery is logged again.
    failing = error != 0;
    MediaSocketPause(config->socket, PING_INTERVAL_MS);
  }

  if (config->stopText != nullptr) CoreLog(config->stopText);
}
