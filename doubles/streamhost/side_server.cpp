/*
 * Opens and runs one side channel's server. The constructor takes this channel's mode from the
 * script. Open either binds a silent loopback UDP socket on a port the system picks, or opens an
 * ENet listener, keeping the port either way. Service drains the listener's waiting events into
 * SideSessions and then sends the delayed answers that are due.
 */
#include "side_server.h"

#include <ws2tcpip.h>

namespace {

// A UDP port on 127.0.0.1 that is never read: a client's connect there goes unanswered, as
// it would to a host that is down, and no other program can take the port meanwhile.
SOCKET OpenSilentPort(uint16_t* port) {
  SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return socket;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads back
  // which one; size is its in/out length.
  int size = sizeof address;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    closesocket(socket);
    return INVALID_SOCKET;
  }
  *port = ntohs(address.sin_port);
  return socket;
}

}  // namespace

SideServer::SideServer(SideChannel channel, const SideScript& script, HostRecord* record)
    : channel_(channel),
      mode_(channel == SideChannel::kDelay ? script.delayMode : script.cursorMode),
      sessions_(channel, script, record) {}

SideServer::~SideServer() { Close(); }

bool SideServer::Open(std::string* error) {
  const char* name = channel_ == SideChannel::kDelay ? "network-delay" : "cursor";
  if (mode_ == SideServerMode::kSilent) {
    silent_ = OpenSilentPort(&port_);
    if (silent_ == INVALID_SOCKET) *error = std::string("cannot open the silent ") + name + " port";
    return silent_ != INVALID_SOCKET;
  }
  // Prefixes the listener's own message with the channel, for example "cursor server: ...".
  if (!listener_.Open(error)) {
    *error = std::string(name) + " server: " + *error;
    return false;
  }
  port_ = listener_.Port();
  return true;
}

void SideServer::Service(double nowMs) {
  ENetEvent event;
  int family = 0;
  while (listener_.Poll(&event, &family)) sessions_.Handle(event, family);
  sessions_.Tick(nowMs);
}

double SideServer::MsUntilNextDue(double nowMs, double limit) const {
  return sessions_.MsUntilNextDue(nowMs, limit);
}

std::vector<ENetSocket> SideServer::Sockets() const { return listener_.Sockets(); }

void SideServer::Close() {
  listener_.Close();
  // Resetting to INVALID_SOCKET lets Close run again (the destructor calls it) without closing the
  // socket twice.
  if (silent_ != INVALID_SOCKET) closesocket(silent_);
  silent_ = INVALID_SOCKET;
}
