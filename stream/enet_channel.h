// The one way every ENet channel of the client is connected, drained, sent on and closed: the
// control stream and the two side channels (network delay, cursor push). Each channel keeps its
// own host and peer and turns these results into its own codes and reactions.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <enet/enet.h>
#include <stddef.h>

// Why a connect failed; nothing is left behind by a failed one (no host, no peer, ENet
// de-initialised as before it).
enum EnetChannelConnectResult {
  ENET_CHANNEL_CONNECTED = 0,
  ENET_CHANNEL_NO_ENET,           // ENet cannot be initialised
  ENET_CHANNEL_NO_ADDRESS,        // the host text does not resolve, or the port cannot be set
  ENET_CHANNEL_NO_HOST,           // the ENet host cannot be created
  ENET_CHANNEL_NO_PEER,           // no peer slot for the connection
  ENET_CHANNEL_NO_CONNECT_EVENT,  // the wait ended without a connect event
  ENET_CHANNEL_STOPPED,           // the owner's keep-going flag was cleared during the wait
};

// Results of a drain and of a send, as the side channels hand them on.
enum {
  ENET_CHANNEL_SENT = 0,
  ENET_CHANNEL_PEER_DISCONNECTED = -1,  // a disconnect event was pending
  ENET_CHANNEL_SERVICE_FAILED = -2,     // enet_host_service failed
  ENET_CHANNEL_NO_PACKET = -3,          // the packet cannot be made
  ENET_CHANNEL_SEND_FAILED = -4,        // enet_peer_send refused it (the packet is destroyed)
};

// Longest single service call of a wait that watches a keep-going flag: how long an owner that
// clears the flag waits at most for the wait to notice.
enum { ENET_CHANNEL_WAIT_SLICE_MS = 20 };

// Initialises ENet, resolves `hostText` (name or numeric, either family), creates a host of
// that family with no local address, 2 peer slots and no limits, sets `port`, connects with 1
// channel and data 0 and waits up to `waitMs` for the connect event; then flushes and sets
// the peer time-out (32, 5000 ms, 10000 ms). A service call that fails during the wait fails
// the connect. With `keepGoing`, the wait is made in short slices and gives up
// (ENET_CHANNEL_STOPPED) once *keepGoing is 0. On success *host and *peer are set.
EnetChannelConnectResult EnetChannelConnect(const char* hostText, unsigned short port,
                                            DWORD waitMs, volatile LONG* keepGoing,
                                            ENetHost** host, ENetPeer** peer);

// Services `host` without waiting until nothing is pending: received packets are destroyed
// unread, connect events ignored. ENET_CHANNEL_SENT (0) when drained, or
// ENET_CHANNEL_PEER_DISCONNECTED / ENET_CHANNEL_SERVICE_FAILED at the first of either.
int EnetChannelDrain(ENetHost* host);

// Sends a reliable copy of `length` bytes on channel 0 and flushes: ENET_CHANNEL_SENT,
// ENET_CHANNEL_NO_PACKET or ENET_CHANNEL_SEND_FAILED.
int EnetChannelSendReliable(ENetHost* host, ENetPeer* peer, const void* data, size_t length);

// A side channel's message: drains `host`, then sends reliably. A failed service call or a
// packet that cannot be made is told to `log` in the channel's words. The drain's failure, or
// the send's result.
int EnetChannelSendMessage(ENetHost* host, ENetPeer* peer, const void* data, size_t length,
                           void (*log)(const char* text));

// Waits up to `timeoutMs` for the next event of `host`: > 0 with the event filled (a received
// packet is then the caller's), 0 when none came, < 0 when servicing failed. With
// `keepGoing`, waits in slices of ENET_CHANNEL_WAIT_SLICE_MS and returns 0 once *keepGoing
// is 0.
int EnetChannelWait(ENetHost* host, ENetEvent* event, DWORD timeoutMs, volatile LONG* keepGoing);

// Requests a disconnect with data 0 on every peer slot of `host`, flushes and de-initialises
// ENet, once for the connect that made the host. The caller destroys the host afterwards.
void EnetChannelClose(ENetHost* host);
