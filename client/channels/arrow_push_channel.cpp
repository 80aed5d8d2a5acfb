#include "arrow_push_channel.h"

#include <string.h>

#include "connection.h"
#include "enet_channel.h"
#include "log_file.h"
#include "side_channel_packet.h"
#include "test_settings.h"

ENetHost* g_arrowPushHost = nullptr;
ENetPeer* g_arrowPushPeer = nullptr;
volatile LONG g_arrowPushConnected = 0;
volatile LONG g_arrowPushRun = 0;
HANDLE g_arrowPushThread = nullptr;
unsigned int g_arrowPushPort = 0;
unsigned char* g_arrowPushBuffer = nullptr;
int g_arrowPushLength = 0;

SideChannel g_arrowPushChannel = {
    &g_arrowPushHost,
    &g_arrowPushPeer,
    &g_arrowPushConnected,
    &g_arrowPushRun,
    &g_arrowPushPort,
    &g_arrowPushThread,
    InitArrowPushEnet,
    CloseArrowPushEnet,
    "InitArrowPushEnet failed and retry \n",
    "InitArrowPushEnet retry success \n",
    0,
    nullptr,
};

namespace {

// The next event within the reply wait: 1 with a received packet (the caller's to destroy),
// 0 when none came (or another kind), -1 when it was the peer's disconnect.
int NextPacket(ENetEvent* event) {
  if (EnetChannelWait(g_arrowPushHost, event, ARROW_PUSH_REPLY_WAIT_MS, &g_arrowPushRun) <= 0) {
    return 0;
  }
  if (event->type == ENET_EVENT_TYPE_DISCONNECT) return -1;
  return event->type == ENET_EVENT_TYPE_RECEIVE ? 1 : 0;
}

}  // namespace

int InitArrowPushEnet(unsigned int port) {
  EnetChannelConnectResult result =
      EnetChannelConnect(g_serverAddress, static_cast<unsigned short>(port), ControlStreamWaitMs(),
                         &g_arrowPushRun, &g_arrowPushHost, &g_arrowPushPeer);
  return result == ENET_CHANNEL_CONNECTED ? 0 : -1;
}

int SendArrowPushMessage(const void* data, int length) {
  ENetHost* host = g_arrowPushHost;
  ENetPeer* peer = g_arrowPushPeer;
  if (host == nullptr || peer == nullptr) return ENET_CHANNEL_SEND_FAILED;
  return EnetChannelSendMessage(host, peer, data, static_cast<size_t>(length),
                                [](const char* text) { OnLogMessage("%s", text); });
}

void CloseArrowPushEnet(void) {
  if (g_arrowPushHost != nullptr) EnetChannelClose(g_arrowPushHost);
}

int RequestArrowPush(const void* request, int length) {
  if (g_arrowPushConnected == 0) return -5;
  g_arrowPushLength = 0;
  int sent = SendArrowPushMessage(request, length);
  if (sent != 0) return sent;

  // A disconnect that arrives while waiting counts as one found by the send: taken here, it
  // would never be seen by a later send, and the channel would stay dead without a reconnect.
  ENetEvent event;
  int got = NextPacket(&event);
  if (got <= 0) return got < 0 ? -1 : -5;
  bool valid = IsArrowPushHeader(event.packet->data, event.packet->dataLength);
  enet_packet_destroy(event.packet);
  if (!valid) return -5;

  got = NextPacket(&event);
  if (got <= 0) return got < 0 ? -1 : -5;
  bool kept = KeepArrowPushBody(event.packet->data, event.packet->dataLength);
  enet_packet_destroy(event.packet);
  return kept ? 0 : -5;
}

bool KeepArrowPushBody(const uint8_t* data, size_t length) {
  if (g_arrowPushBuffer == nullptr) return false;
  // The host decides how long its body is; only what fits is read.
  size_t size = length;
  if (size > ARROW_PUSH_BODY_CAPACITY) size = ARROW_PUSH_BODY_CAPACITY;
  memset(g_arrowPushBuffer, 0, ARROW_PUSH_BODY_CAPACITY);
  if (size > 0) memcpy(g_arrowPushBuffer, data, size);
  g_arrowPushLength = static_cast<int>(size);
  return true;
}
