// A peer built against unpatched ENet, started by the interop tests to show that the
// patched library still speaks the stock protocol. It talks on stdout, one line a fact:
//
//   enet_stock_peer server        binds 127.0.0.1 on a free port and prints "port N";
//                                 on connect prints "mtu N" (what it negotiated for the
//                                 peer), echoes every packet, exits 0 at the disconnect.
//   enet_stock_peer client PORT   connects to 127.0.0.1:PORT, prints "mtu N", sends the
//                                 interop payload, expects it back, disconnects, exits 0.
//
// Any failure or a silence of kStepTimeoutMs exits non-zero with a line saying why.
#include <enet/enet.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interop_payload.h"

namespace {

const enet_uint32 kStepTimeoutMs = 10000;

enum ExitCode { kOk = 0, kUsage = 2, kSetupFailed = 3, kTimedOut = 4, kBadPacket = 5 };

void Say(const char* format, unsigned value) {
  printf(format, value);
  printf("\n");
  fflush(stdout);
}

// Services the host until an event of the wanted type; other events are handled by
// the caller's echo rule (server) or count as a failure (client).
bool WaitFor(ENetHost* host, ENetEventType wanted, ENetEvent* event, bool echo) {
  enet_uint32 start = enet_time_get();
  while (enet_time_get() - start < kStepTimeoutMs) {
    int result = enet_host_service(host, event, 50);
    if (result < 0) return false;
    if (result == 0) continue;
    if (event->type == wanted) return true;
    if (event->type == ENET_EVENT_TYPE_RECEIVE) {
      if (echo) {
        ENetPacket* copy = enet_packet_create(event->packet->data, event->packet->dataLength,
                                              ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(event->peer, 0, copy);
      }
      enet_packet_destroy(event->packet);
      continue;
    }
    return false;
  }
  return false;
}

int RunServer() {
  ENetAddress address;
  address.host = ENET_HOST_TO_NET_32(0x7F000001);  // 127.0.0.1
  address.port = 0;
  ENetHost* host = enet_host_create(&address, 4, 1, 0, 0);
  if (host == NULL) return kSetupFailed;
  Say("port %u", host->address.port);

  ENetEvent event;
  if (!WaitFor(host, ENET_EVENT_TYPE_CONNECT, &event, true)) return kTimedOut;
  Say("mtu %u", event.peer->mtu);
  if (!WaitFor(host, ENET_EVENT_TYPE_DISCONNECT, &event, true)) return kTimedOut;
  enet_host_destroy(host);
  return kOk;
}

int RunClient(unsigned port) {
  ENetHost* host = enet_host_create(NULL, 1, 1, 0, 0);
  if (host == NULL) return kSetupFailed;
  ENetAddress address;
  address.host = ENET_HOST_TO_NET_32(0x7F000001);
  address.port = static_cast<enet_uint16>(port);
  ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
  if (peer == NULL) return kSetupFailed;

  ENetEvent event;
  if (!WaitFor(host, ENET_EVENT_TYPE_CONNECT, &event, false)) return kTimedOut;
  Say("mtu %u", peer->mtu);

  enet_uint8 payload[kInteropPayloadSize];
  FillInteropPayload(payload);
  enet_peer_send(peer, 0, enet_packet_create(payload, sizeof payload, ENET_PACKET_FLAG_RELIABLE));
  if (!WaitFor(host, ENET_EVENT_TYPE_RECEIVE, &event, false)) return kTimedOut;
  bool echoed = IsInteropPayload(event.packet->data, event.packet->dataLength);
  enet_packet_destroy(event.packet);
  if (!echoed) return kBadPacket;

  enet_peer_disconnect(peer, 0);
  if (!WaitFor(host, ENET_EVENT_TYPE_DISCONNECT, &event, false)) return kTimedOut;
  enet_host_destroy(host);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (enet_initialize() != 0) return kSetupFailed;
  int code = kUsage;
  if (argc == 2 && strcmp(argv[1], "server") == 0)
    code = RunServer();
  else if (argc == 3 && strcmp(argv[1], "client") == 0)
    code = RunClient(static_cast<unsigned>(strtoul(argv[2], NULL, 10)));
  if (code != kOk) Say("failed %u", static_cast<unsigned>(code));
  enet_deinitialize();
  return code;
}
