/*
 * Opens two loopback UDP sockets, one per MediaKind, each bound to a port the system chooses and
 * that Port reads back. ReceivePing waits with select for one datagram and records its sender as
 * the stream's client. Send then answers that client, and SetClient can set the address directly.
 * Close resets every slot, so it may run again from the destructor after an explicit call.
 */
#include "fake_media_host.h"

// Every slot starts unopened, so Close and the destructor do nothing harmful when Open never ran
// or failed early.
FakeMediaHost::FakeMediaHost() {
  for (int i = 0; i < 2; i++) {
    sockets_[i] = INVALID_SOCKET;
    ports_[i] = 0;
    hasClient_[i] = false;
  }
}

FakeMediaHost::~FakeMediaHost() { Close(); }

bool FakeMediaHost::Open() {
  for (int i = 0; i < 2; i++) {
    sockets_[i] = socket(AF_INET, SOCK_DGRAM, 0);
    // Open returns at the first failure, leaving earlier sockets open; Close or the destructor
    // still closes them.
    if (sockets_[i] == INVALID_SOCKET) return false;
    // Room for a whole burst of a test without the system dropping any of it.
    int size = 1 << 20;
    setsockopt(sockets_[i], SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size),
               sizeof(size));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back so the test can tell
    // the client where to send.
    local.sin_port = 0;
    if (bind(sockets_[i], reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return false;
    int length = sizeof(local);
    if (getsockname(sockets_[i], reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    ports_[i] = ntohs(local.sin_port);
  }
  return true;
}

void FakeMediaHost::Close() {
  for (int i = 0; i < 2; i++) {
    if (sockets_[i] != INVALID_SOCKET) closesocket(sockets_[i]);
    sockets_[i] = INVALID_SOCKET;
    hasClient_[i] = false;
  }
}

bool FakeMediaHost::ReceivePing(MediaKind kind, DWORD milliseconds, ReceivedPing* ping) {
  SOCKET s = sockets_[kind];
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout = {static_cast<long>(milliseconds / 1000),
                     static_cast<long>((milliseconds % 1000) * 1000)};
  // Winsock ignores select's first argument; a timeout (0) or an error (-1) both return false
  // without touching ping.
  if (select(0, &readable, nullptr, nullptr, &timeout) != 1) return false;
  uint8_t buffer[2048];
  sockaddr_in from = {};
  int fromLength = sizeof(from);
  int received = recvfrom(s, reinterpret_cast<char*>(buffer), sizeof(buffer), 0,
                          reinterpret_cast<sockaddr*>(&from), &fromLength);
  // A datagram larger than the buffer also makes recvfrom fail on Windows, so it ends here as
  // false.
  if (received < 0) return false;
  ping->bytes.assign(buffer, buffer + received);
  ping->arrivalMs = GetTickCount();
  ping->from = from;
  SetClient(kind, from);
  return true;
}

// With a zero timeout select only polls, so the loop stops once the socket is empty; each ping it
// swallows still updates the client address.
void FakeMediaHost::DrainPings(MediaKind kind) {
  ReceivedPing ping;
  while (ReceivePing(kind, 0, &ping)) {
  }
}

void FakeMediaHost::SetClient(MediaKind kind, const sockaddr_in& address) {
  clients_[kind] = address;
  hasClient_[kind] = true;
}

bool FakeMediaHost::Send(MediaKind kind, const Bytes& datagram) {
  // Nothing goes out before a client address is known, from a ping or from SetClient.
  if (!hasClient_[kind]) return false;
  int sent = sendto(sockets_[kind], reinterpret_cast<const char*>(datagram.data()),
                    static_cast<int>(datagram.size()), 0,
                    reinterpret_cast<const sockaddr*>(&clients_[kind]), sizeof(clients_[kind]));
  return sent == static_cast<int>(datagram.size());
}
