#include "handshake.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_stream.h"
#include "core_log.h"
#include "fatal_exit.h"

char g_sessionToken[HANDSHAKE_REPLY_TOKEN_SIZE + 1];
int g_serverHevc = 0;
int g_handshakeFailures = 0;
HANDLE g_handshakeEvent = nullptr;
PltThread g_handshakeThread = {};

namespace {

// The thread's parameters. Not on the waiting thread's stack: should that wait fail, the
// thread still reads them while the stage has already given up.
HandshakeParams g_handshakeParams;

const char kRefusedTokenPrefix[] = "fail";

// Undoes a connect attempt or a handshake cycle. Nobody else sends yet; the flag keeps the
// stream marked unusable while it is torn down all the same.
void TearDownAttempt() {
  InterlockedExchange(&g_controlConnected, 0);
  DestroyControlConnection();
  InterlockedExchange(&g_controlConnected, 1);
}

// Up to HANDSHAKE_CONNECT_ATTEMPTS connect attempts; after the last failed one the process
// ends (0x5001).
void ConnectOrExit(const HandshakeParams* params) {
  for (int attempt = 0; attempt < HANDSHAKE_CONNECT_ATTEMPTS; attempt++) {
    if (InitConnEnet(params->serverHost, static_cast<unsigned short>(params->port)) == 0) {
      return;
    }
    TearDownAttempt();
    CoreLog("InitConnEnet peer failed and retry \n");
  }
  CoreLog("InitConnEnet control stream connect failed \n");
  FatalExit(FATAL_CONNECT_FAILED);
}

// Sends the start packet and takes the reply into `reply`. False when the stream is unusable,
// the send fails, no packet comes within the wait (or the wait sees another event first), or
// the packet is not exactly a reply's size.
bool ExchangeStartPacket(const unsigned char* packet, uint8_t reply[HANDSHAKE_REPLY_SIZE]) {
  if (g_controlConnected == 0) {
    return false;
  }
  if (!LockControlStream()) {
    return false;
  }
  bool taken = false;
  if (SendEnetMessage(packet, static_cast<short>(CONTROL_PACKET_STREAM_START.size))) {
    ENetEvent event;
    if (WaitEnetEvent(&event) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
      taken = CopyHandshakeReply(event.packet->data, event.packet->dataLength, reply);
      enet_packet_destroy(event.packet);
    }
  }
  UnlockControlStream();
  return taken;
}

}  // namespace

bool CopyHandshakeReply(const uint8_t* data, size_t length, uint8_t reply[HANDSHAKE_REPLY_SIZE]) {
  if (length != HANDSHAKE_REPLY_SIZE) return false;
  memcpy(reply, data, HANDSHAKE_REPLY_SIZE);
  return true;
}

void TakeHandshakeReply(const uint8_t reply[HANDSHAKE_REPLY_SIZE]) {
  memcpy(g_sessionToken, reply + HANDSHAKE_REPLY_OFFSET_TOKEN, HANDSHAKE_REPLY_TOKEN_SIZE);
  g_sessionToken[HANDSHAKE_REPLY_TOKEN_SIZE] = '\0';
  g_serverHevc = reply[HANDSHAKE_REPLY_OFFSET_HEVC] == HANDSHAKE_REPLY_HEVC ? 1 : 0;
}

bool IsRefusedSessionToken(void) {
  return memcmp(g_sessionToken, kRefusedTokenPrefix, sizeof(kRefusedTokenPrefix) - 1) == 0;
}

unsigned char* GetStartStreamPacket(int width, int height, int hevcAllowed) {
  const ControlPacketShape& shape = CONTROL_PACKET_STREAM_START;
  uint8_t* packet = static_cast<uint8_t*>(calloc(1, shape.size));
  if (packet == nullptr) {
    return nullptr;
  }
  WriteControlHeader(packet, shape);
  packet[STREAM_START_OFFSET_MARKER] = STREAM_START_MARKER;
  PutLe16(packet + STREAM_START_OFFSET_WIDTH, static_cast<uint16_t>(width));
  PutLe16(packet + STREAM_START_OFFSET_HEIGHT, static_cast<uint16_t>(height));
  memcpy(packet + STREAM_START_OFFSET_FIXED_15, STREAM_START_FIXED_15,
         sizeof(STREAM_START_FIXED_15));
  packet[STREAM_START_OFFSET_HEVC_ALLOWED] = hevcAllowed ? 1 : 0;
  memcpy(packet + STREAM_START_OFFSET_FIXED_20, STREAM_START_FIXED_20,
         sizeof(STREAM_START_FIXED_20));
  PutLe16(packet + STREAM_START_OFFSET_WIDTH_AGAIN, static_cast<uint16_t>(width));
  PutLe16(packet + STREAM_START_OFFSET_HEIGHT_AGAIN, static_cast<uint16_t>(height));
  PutLe32(packet + STREAM_START_OFFSET_FIXED_28, STREAM_START_FIXED_28);
  memcpy(packet + STREAM_START_OFFSET_ACCESS, g_accessString, STREAM_START_ACCESS_SIZE);
  PutLe16(packet + STREAM_START_OFFSET_FIXED_64, STREAM_START_FIXED_64);
  return packet;
}

void enetServiceThreadProc(void* context) {
  const HandshakeParams* params = static_cast<const HandshakeParams*>(context);
  CoreLog("enetServiceThreadProc start \n");

  for (;;) {
    ConnectOrExit(params);
    CoreLog("enet control stream connect success \n");

    // A packet that cannot be made counts as a failed cycle rather than leaving the stage
    // waiting for ever.
    unsigned char* packet = GetStartStreamPacket(params->width, params->height,
                                                 params->hevcAllowed);
    uint8_t reply[HANDSHAKE_REPLY_SIZE];
    if (packet != nullptr && ExchangeStartPacket(packet, reply)) {
      CoreLog("enet control stream hand shake success \n");
      TakeHandshakeReply(reply);
      // From here on the parameters belong to the waiting thread again.
      SetEvent(g_handshakeEvent);
      free(packet);
      CoreLog("enetServiceThread return \n");
      return;
    }

    free(packet);
    CoreLog(" rtsp handshake falied and retry \n");
    TearDownAttempt();
    g_handshakeFailures++;
    if (g_handshakeFailures > HANDSHAKE_FAILED_CYCLES_ALLOWED) {
      g_handshakeFailures = 0;
      CoreLog("InitConnEnet peer failed \n");
      FatalExit(FATAL_HANDSHAKE_FAILED);
    }
  }
}

int performRtspHandshake(int port, int width, int height, int hevcAllowed) {
  HANDLE event = PltCreateEvent(TRUE, FALSE);
  if (event == nullptr) {
    return -1;
  }
  g_handshakeEvent = event;

  g_handshakeParams.serverHost = g_serverAddress;
  g_handshakeParams.port = port;
  g_handshakeParams.width = width;
  g_handshakeParams.height = height;
  g_handshakeParams.hevcAllowed = hevcAllowed;
  if (PltStartThread(enetServiceThreadProc, &g_handshakeParams, &g_handshakeThread) != 0) {
    g_handshakeEvent = nullptr;
    CloseHandle(event);
    return -1;
  }

  if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) {
    // The thread may still set the event: it stays open, and the thread runs on unjoined.
    return -1;
  }
  // The thread ends right behind the event.
  PltJoinThread(&g_handshakeThread);
  g_handshakeEvent = nullptr;
  CloseHandle(event);

  if (IsRefusedSessionToken()) {
    return -1;
  }
  CoreLog("performRtspHandshake success \n");
  return 0;
}
