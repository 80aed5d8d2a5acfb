/*
 * The network-delay channel's connect, send and close, built on the shared ENet helpers, with its
 * two exchanges: a timing probe and the server-operation poll. Each exchange sends one packet and
 * then takes only the first event on g_networkDelayHost within NETWORK_DELAY_REPLY_WAIT_MS. The
 * probe's echo is timed but never read. The SideChannel record hands these globals and functions
 * to the shared connect, retry and drop code.
 */
#include "network_delay_channel.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_packet.h"
#include "control_stream.h"
#include "enet_channel.h"
#include "launcher_notice.h"
#include "precise_clock.h"
#include "side_channel_packet.h"
#include "test_settings.h"

ENetHost* g_networkDelayHost = nullptr;
ENetPeer* g_networkDelayPeer = nullptr;
volatile LONG g_networkDelayConnected = 0;
volatile LONG g_networkDelayRun = 0;
HANDLE g_networkDelayThread = nullptr;
unsigned int g_networkDelayPort = 0;

SideChannel g_networkDelayChannel = {
    &g_networkDelayHost,
    &g_networkDelayPeer,
    &g_networkDelayConnected,
    &g_networkDelayRun,
    &g_networkDelayPort,
    &g_networkDelayThread,
    InitNetworkDelayEnet,
    CloseNetworkDelayEnet,
    "InitNetworkDelayEnet failed and retry \n",
    "InitNetworkDelayEnet retry success \n",
    0,
    nullptr,
};

int InitNetworkDelayEnet(unsigned int port) {
  EnetChannelConnectResult result =
      EnetChannelConnect(g_serverAddress, static_cast<unsigned short>(port), ControlStreamWaitMs(),
                         &g_networkDelayRun, &g_networkDelayHost, &g_networkDelayPeer);
  // Any result but connected, a stop during the wait included, becomes -1.
  return result == ENET_CHANNEL_CONNECTED ? 0 : -1;
}

int SendNetworkDelayMessage(const void* data, int length) {
  ENetHost* host = g_networkDelayHost;
  ENetPeer* peer = g_networkDelayPeer;
  // The host and peer are read once, so the checks and the send use the same pair.
  if (g_networkDelayConnected == 0 || host == nullptr || peer == nullptr) return -5;
  return EnetChannelSendMessage(host, peer, data, static_cast<size_t>(length),
                                [](const char* text) { OutputDebugStringA(text); });
}

void CloseNetworkDelayEnet(void) {
  if (g_networkDelayHost != nullptr) EnetChannelClose(g_networkDelayHost);
}

int GetNetWorkDelay(void) {
  uint8_t* probe = static_cast<uint8_t*>(malloc(NETWORK_DELAY_PROBE_SIZE));
  if (probe == nullptr) return -1;
  WriteDelayProbe(probe);
  // The tick count moves 10 to 16 ms at a time on Windows: a round trip of a few milliseconds
  // would read as 0 or as a whole step.
  DWORD first = PreciseMs();
  // Timing starts before the send, so the send's own work counts in the round trip.
  int sent = SendNetworkDelayMessage(probe, NETWORK_DELAY_PROBE_SIZE);
  // -4 stays when the wait ends without a received packet: a timeout, another event kind, a stop
  // or a failed wait.
  int delay = -4;
  if (sent != 0) {
    delay = sent;
  } else {
    ENetEvent event;
    int result = EnetChannelWait(g_networkDelayHost, &event, NETWORK_DELAY_REPLY_WAIT_MS,
                                 &g_networkDelayRun);
    if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
      DWORD second = PreciseMs();
      // The unsigned subtraction stays right across a wrap of the counter; 1000 then 1046 gives
      // 46, a delay of 23.
      delay = static_cast<int>((second - first) / 2);
    }
  }
  free(probe);
  return delay;
}

int GetSpecialOperation(unsigned char* reply, int* replyLength) {
  unsigned char* poll = GetSpecialOptionPacket(SPECIAL_OPTION_POLL_SERVER_OPERATION, 0);
  if (poll == nullptr) return -7;
  int sent = SendNetworkDelayMessage(poll, CONTROL_PACKET_SPECIAL_OPTION.size);
  // Only a disconnect found at the send is passed on as -1. Other send failures return 0, so the
  // caller reconnects only for a lost peer.
  int result = sent == ENET_CHANNEL_PEER_DISCONNECTED ? -1 : 0;
  if (sent == 0) {
    ENetEvent event;
    if (EnetChannelWait(g_networkDelayHost, &event, NETWORK_DELAY_REPLY_WAIT_MS,
                        &g_networkDelayRun) > 0 &&
        event.type == ENET_EVENT_TYPE_RECEIVE) {
      KeepServerOperationReply(event.packet->data, event.packet->dataLength, reply, replyLength);
      enet_packet_destroy(event.packet);
    }
  }
  // The poll is freed on every path once it was built.
  free(poll);
  return result;
}

void KeepServerOperationReply(const uint8_t* data, size_t length, unsigned char* reply,
                              int* replyLength) {
  // The host decides how long its reply is; only what fits is read.
  size_t size = length;
  // A reply longer than SERVER_OPERATION_REPLY_CAPACITY is cut to it; the rest is dropped unread.
  if (size > SERVER_OPERATION_REPLY_CAPACITY) size = SERVER_OPERATION_REPLY_CAPACITY;
  // An empty reply copies nothing and leaves *replyLength at the caller's value, which
  // NetworkDelayProc sets to 0.
  if (size > 0) {
    memcpy(reply, data, size);
    *replyLength = static_cast<int>(size);
  }
}

void ReportNetworkDelay(int delayMs) {
  // 0 and 1 ms are not worth a notice.
  if (delayMs > 1 && g_launcherWnd != nullptr) {
    PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_NETWORK_DELAY, delayMs);
  }
}
