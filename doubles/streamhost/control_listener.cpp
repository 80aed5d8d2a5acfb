#include "control_listener.h"

namespace {

// The client retries its connect 3 times in each of 4 handshake cycles; a slot per attempt
// leaves room for connections that have not timed out yet.
const size_t kPeerSlots = 16;
// Another program may take the port between the two binds; a fresh port is tried then.
const int kBindAttempts = 20;

ENetHost* MakeHost(int family, const char* loopback, uint16_t port) {
  ENetAddress address = {};
  if (enet_address_set_host_ip(&address, loopback) != 0 ||
      enet_address_set_port(&address, port) != 0)
    return nullptr;
  ENetHost* host = enet_host_create_family(family, &address, kPeerSlots, 1, 0, 0);
  // A connection settles on the smaller of both sides' MTU; the host offers the largest the
  // protocol allows, so a peer's MTU shows what the client announced.
  if (host != nullptr) host->mtu = ENET_PROTOCOL_MAXIMUM_MTU;
  return host;
}

bool ServiceOnce(ENetHost* host, ENetEvent* event, unsigned* errors) {
  if (host == nullptr) return false;
  int result = enet_host_service(host, event, 0);
  if (result < 0) ++*errors;
  return result > 0;
}

}  // namespace

ControlListener::~ControlListener() { Close(); }

bool ControlListener::Open(std::string* error) {
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    ENetHost* v4 = MakeHost(AF_INET, "127.0.0.1", 0);
    if (v4 == nullptr) {
      *error = "cannot create the IPv4 control host on 127.0.0.1";
      return false;
    }
    uint16_t port = enet_address_get_port(&v4->address);
    ENetHost* v6 = port == 0 ? nullptr : MakeHost(AF_INET6, "::1", port);
    if (v6 != nullptr) {
      v4_ = v4;
      v6_ = v6;
      port_ = port;
      return true;
    }
    enet_host_destroy(v4);
  }
  *error = "cannot create the IPv6 control host on ::1 beside the IPv4 one";
  return false;
}

bool ControlListener::Poll(ENetEvent* event, int* family) {
  if (ServiceOnce(v4_, event, &serviceErrors_)) {
    *family = AF_INET;
    return true;
  }
  if (ServiceOnce(v6_, event, &serviceErrors_)) {
    *family = AF_INET6;
    return true;
  }
  return false;
}

void ControlListener::Wait(uint32_t ms, const std::vector<ENetSocket>& alsoReadable) {
  ENetSocketSet readable;
  ENET_SOCKETSET_EMPTY(readable);
  ENetSocket highest = 0;
  std::vector<ENetSocket> sockets = alsoReadable;
  for (ENetHost* host : {v4_, v6_}) {
    if (host != nullptr) sockets.push_back(host->socket);
  }
  for (ENetSocket socket : sockets) {
    ENET_SOCKETSET_ADD(readable, socket);
    if (socket > highest) highest = socket;
  }
  enet_socketset_select(highest, &readable, nullptr, ms);
}

std::vector<ENetSocket> ControlListener::Sockets() const {
  std::vector<ENetSocket> sockets;
  for (ENetHost* host : {v4_, v6_}) {
    if (host != nullptr) sockets.push_back(host->socket);
  }
  return sockets;
}

void ControlListener::Close() {
  for (ENetHost** host : {&v4_, &v6_}) {
    if (*host == nullptr) continue;
    for (size_t i = 0; i < (*host)->peerCount; ++i) {
      ENetPeer* peer = &(*host)->peers[i];
      if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(peer, 0);
    }
    enet_host_destroy(*host);
    *host = nullptr;
  }
  port_ = 0;
}
