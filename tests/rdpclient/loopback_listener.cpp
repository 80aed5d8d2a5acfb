#include "loopback_listener.h"

namespace {

SOCKET BoundToLoopback(int* port) {
  SOCKET bound = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (bound == INVALID_SOCKET) return bound;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reports.
  address.sin_port = 0;
  int length = sizeof address;
  if (bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closesocket(bound);
    return INVALID_SOCKET;
  }
  *port = ntohs(address.sin_port);
  return bound;
}

struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

void StartWinsock() { static Winsock started; }

}  // namespace

LoopbackListener::LoopbackListener() {
  StartWinsock();
  listener_ = BoundToLoopback(&port_);
  if (listener_ != INVALID_SOCKET && listen(listener_, 8) != 0) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  // A port of 0 is how Port() tells callers that the socket, bind or listen failed.
  if (listener_ == INVALID_SOCKET) port_ = 0;
}

LoopbackListener::~LoopbackListener() {
  for (int i = 0; i < accepted_; ++i) closesocket(connections_[i]);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

int LoopbackListener::Accepted(DWORD waitMs) {
  if (listener_ == INVALID_SOCKET) return 0;
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval wait = {static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
    // Winsock ignores select's first argument; e.g. 1500 ms becomes 1 s and 500000 µs. A timeout
    // or an error returns the count so far.
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return accepted_;
    SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) return accepted_;
    // Connections past 16 are accepted and closed at once, so they are not counted.
    if (accepted_ < 16) {
      connections_[accepted_++] = connection;
    } else {
      closesocket(connection);
    }
    // After the first connection, only connections already pending are taken, without waiting.
    waitMs = 0;
  }
}

int UnusedLoopbackPort() {
  StartWinsock();
  int port = 0;
  SOCKET bound = BoundToLoopback(&port);
  if (bound == INVALID_SOCKET) return 0;
  // Closing frees the port, so connecting to it is refused unless something else binds it in the
  // meantime.
  closesocket(bound);
  return port;
}
