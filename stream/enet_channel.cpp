/*
 * Wraps ENet's connect, drain, send, wait and close steps into result codes that each channel
 * owner maps to its own reactions. A connect initialises ENet, resolves the address, creates a
 * host, asks for a peer and waits for the connect event, unwinding through Abandon at the first
 * failure. Once connected, the owner sends through EnetChannelSendMessage, which drains pending
 * events before each reliable send. Closing makes the one enet_deinitialize that matches the
 * connect's enet_initialize.
 */
#include "enet_channel.h"

#include <string.h>

namespace {

const size_t kPeerSlots = 2;
const size_t kChannels = 1;
const enet_uint32 kPeerTimeoutLimit = 32;
const enet_uint32 kPeerTimeoutMinimumMs = 5000;
const enet_uint32 kPeerTimeoutMaximumMs = 10000;

// Undoes a connect attempt. Every enet_initialize is matched by exactly one
// enet_deinitialize: the Winsock references it holds are shared by the whole process, and one
// cleanup too many would close the sockets of every other stream.
EnetChannelConnectResult Abandon(ENetHost* host, ENetPeer* peer, EnetChannelConnectResult why) {
  if (peer != nullptr) enet_peer_reset(peer);
  if (host != nullptr) enet_host_destroy(host);
  enet_deinitialize();
  return why;
}

bool Stopped(volatile LONG* keepGoing) { return keepGoing != nullptr && *keepGoing == 0; }

}  // namespace

EnetChannelConnectResult EnetChannelConnect(const char* hostText, unsigned short port,
                                            DWORD waitMs, volatile LONG* keepGoing,
                                            ENetHost** host, ENetPeer** peer) {
  *host = nullptr;
  *peer = nullptr;
  // A failed enet_initialize returns without Abandon, since there is no initialisation to undo.
  if (enet_initialize() != 0) return ENET_CHANNEL_NO_ENET;

  ENetAddress address;
  memset(&address, 0, sizeof(address));
  if (hostText == nullptr || enet_address_set_host(&address, hostText) != 0) {
    return Abandon(nullptr, nullptr, ENET_CHANNEL_NO_ADDRESS);
  }
  // The host is made in the resolved address's family, so a name that resolves to IPv6 gets an
  // IPv6 host.
  ENetHost* made = enet_host_create_family(enet_address_get_family(&address), nullptr,
                                           kPeerSlots, 0, 0, 0);
  if (made == nullptr) return Abandon(nullptr, nullptr, ENET_CHANNEL_NO_HOST);
  if (enet_address_set_port(&address, port) != 0) {
    return Abandon(made, nullptr, ENET_CHANNEL_NO_ADDRESS);
  }
  ENetPeer* connecting = enet_host_connect(made, &address, kChannels, 0);
  if (connecting == nullptr) return Abandon(made, nullptr, ENET_CHANNEL_NO_PEER);

  // A failing service call is no connection either: the channel would only fail later.
  ENetEvent event;
  int result = EnetChannelWait(made, &event, waitMs, keepGoing);
  if (result <= 0 || event.type != ENET_EVENT_TYPE_CONNECT) {
    // A packet received before the connect event would never reach the caller, so it is destroyed
    // here.
    if (result > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    return Abandon(made, connecting,
                   Stopped(keepGoing) ? ENET_CHANNEL_STOPPED : ENET_CHANNEL_NO_CONNECT_EVENT);
  }
  enet_host_flush(made);
  enet_peer_timeout(connecting, kPeerTimeoutLimit, kPeerTimeoutMinimumMs, kPeerTimeoutMaximumMs);
  *host = made;
  *peer = connecting;
  return ENET_CHANNEL_CONNECTED;
}

int EnetChannelDrain(ENetHost* host) {
  ENetEvent event;
  for (;;) {
    int result = enet_host_service(host, &event, 0);
    if (result < 0) return ENET_CHANNEL_SERVICE_FAILED;
    if (result == 0) return ENET_CHANNEL_SENT;
    // Connect events and any other type fall through, so the loop ends only on a quiet service
    // call, a failure or a disconnect.
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      return ENET_CHANNEL_PEER_DISCONNECTED;
    }
  }
}

int EnetChannelSendReliable(ENetHost* host, ENetPeer* peer, const void* data, size_t length) {
  ENetPacket* packet = enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return ENET_CHANNEL_NO_PACKET;
  // ENet did not take the packet, so it is destroyed here rather than leaked.
  if (enet_peer_send(peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return ENET_CHANNEL_SEND_FAILED;
  }
  enet_host_flush(host);
  return ENET_CHANNEL_SENT;
}

int EnetChannelSendMessage(ENetHost* host, ENetPeer* peer, const void* data, size_t length,
                           void (*log)(const char* text)) {
  // Draining first surfaces a pending disconnect or a failing host before anything is queued; a
  // disconnect is returned without a log line.
  int drained = EnetChannelDrain(host);
  if (drained == ENET_CHANNEL_SERVICE_FAILED) {
    log("SendEnetMessage failed, enet_host_service() err < 0 \n ");
  }
  if (drained != ENET_CHANNEL_SENT) return drained;
  int sent = EnetChannelSendReliable(host, peer, data, length);
  if (sent == ENET_CHANNEL_NO_PACKET) {
    log("enet_packet_create failed, enetPacket is NULL \n");
  }
  return sent;
}

int EnetChannelWait(ENetHost* host, ENetEvent* event, DWORD timeoutMs, volatile LONG* keepGoing) {
  // Without a flag, one service call waits the whole time-out.
  if (keepGoing == nullptr) return enet_host_service(host, event, timeoutMs);
  DWORD start = GetTickCount();
  for (;;) {
    if (*keepGoing == 0) return 0;
    // Unsigned subtraction keeps the elapsed time right across a GetTickCount wrap. For 50 ms the
    // slices are 20, 20 and 10, then one last call with 0 once nothing is left.
    DWORD spent = GetTickCount() - start;
    DWORD left = spent >= timeoutMs ? 0 : timeoutMs - spent;
    const DWORD longest = ENET_CHANNEL_WAIT_SLICE_MS;
    DWORD slice = left < longest ? left : longest;
    int result = enet_host_service(host, event, slice);
    if (result != 0 || left == 0) return result;
  }
}

void EnetChannelClose(ENetHost* host) {
  // Every peer slot of the host is asked to disconnect, and the flush sends those requests before
  // ENet is de-initialised.
  for (size_t i = 0; i < host->peerCount; i++) {
    enet_peer_disconnect(&host->peers[i], 0);
  }
  enet_host_flush(host);
  enet_deinitialize();
}
