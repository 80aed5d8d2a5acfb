// Stage 3 of the start: the stream-start handshake. A thread of its own connects the control
// stream, sends the stream size, the HEVC flag and the access string, and takes the host's
// 12-byte reply: the token of the keep-alive datagrams and whether the host streams HEVC.
// It retries the connect and the handshake, and ends the process (after telling the launcher
// and the user) when the host cannot be reached.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "control_packet.h"
#include "platform.h"

struct HandshakeParams {
  const char* serverHost;  // g_serverAddress
  int port;
  int width;
  int height;
  int hevcAllowed;
};

// Connect attempts per handshake cycle, and failed cycles after which the thread gives up.
enum {
  HANDSHAKE_CONNECT_ATTEMPTS = 3,
  HANDSHAKE_FAILED_CYCLES_ALLOWED = 3,
};

// The token from the reply, zero-terminated: a text of up to 10 characters.
extern char g_sessionToken[HANDSHAKE_REPLY_TOKEN_SIZE + 1];
// 1 when the host streams HEVC, else 0. Written before g_handshakeEvent is set.
extern int g_serverHevc;
// Failed handshake cycles since the last give-up.
extern int g_handshakeFailures;
extern HANDLE g_handshakeEvent;  // manual reset; set by the thread on success
extern PltThread g_handshakeThread;

// 0 on success; -1 when the thread or its event cannot be made, the wait for it fails, or the
// host's token begins with "fail". Blocks until the thread has succeeded (or the process
// ends inside it).
int performRtspHandshake(int port, int width, int height, int hevcAllowed);

// The handshake thread's body; `context` is the HandshakeParams. Returns only after a
// successful handshake.
void enetServiceThreadProc(void* context);

// The host's reply as the thread reads it: `length` bytes at `data`, copied into `reply` when
// they are exactly a reply's size (true); any other length is no reply.
bool CopyHandshakeReply(const uint8_t* data, size_t length, uint8_t reply[HANDSHAKE_REPLY_SIZE]);
// Takes the token and the HEVC answer of a reply into g_sessionToken and g_serverHevc.
void TakeHandshakeReply(const uint8_t reply[HANDSHAKE_REPLY_SIZE]);
// True when g_sessionToken begins with "fail": the host refused the stream.
bool IsRefusedSessionToken(void);

// A new 70-byte stream-start packet (malloc, owned by the caller), or null without memory.
unsigned char* GetStartStreamPacket(int width, int height, int hevcAllowed);
