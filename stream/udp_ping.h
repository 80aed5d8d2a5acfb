// The keep-alive datagram that the video and audio streams each send to the host every 500 ms
// from their own socket, so that the host learns where to send and the path stays open; and the
// thread body both streams run to send it.
#pragma once

#include <winsock2.h>

#include <stdint.h>

#include "media_socket.h"
#include "platform.h"

// --- The PING datagram: "PING", the session token as text, zero bytes up to its fixed length.
enum {
  PING_OFFSET_MAGIC = 0,
  PING_MAGIC_LENGTH = 4,
  PING_OFFSET_TOKEN = 4,
  PING_TOKEN_MAX_LENGTH = 10,
  PING_DATAGRAM_LENGTH = 32,
};
const char kPingMagic[PING_MAGIC_LENGTH + 1] = "PING";

enum { PING_INTERVAL_MS = 500 };

// Writes the datagram for `token`, a text of which at most its first 10 characters are used.
void BuildPingDatagram(const char* token, uint8_t datagram[PING_DATAGRAM_LENGTH]);

// --- Where the pings go: the IPv4 address of the server host g_serverAddress, which may be a
// name. Looked up once per connection, by the first stream that starts.

// 0 when the address is known; otherwise the resolver's error, or -1 when the host has no IPv4
// address. Logs a failure.
int ResolvePingAddress(void);
// The next start looks the host up again (a new connection may name another host).
void ForgetPingAddress(void);

// One stream's ping thread: its socket, its own thread record, its port and its log texts.
struct PingThreadConfig {
  MediaSocket* socket;
  PltThread* thread;
  const unsigned int* port;    // low 16 bits used
  const char* startText;       // null: nothing logged
  const char* stopText;        // null: nothing logged
  const char* sendFailedText;  // logged with the socket error code
};

// Sends the ping at once and then every 500 ms until the thread's stop is requested. A failed
// send is logged (once per run of failures) and the thread keeps pinging: a lost ping is harmless,
// a path that comes back needs the next one.
void RunPingThread(const PingThreadConfig* config);
