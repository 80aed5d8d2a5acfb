#include "media_socket.h"

#include <ws2tcpip.h>

namespace {

// A key frame of a large clip leaves in one burst; the send buffer holds it whole.
const int kSendBufferBytes = 1 << 20;
// Larger than any UDP datagram, so a ping of any length is read whole and recorded as sent.
const size_t kLargestDatagram = 65536;
// Stale errors of earlier sends skipped in one call before it gives up for this pass.
const int kSkippedErrors = 16;

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

}  // namespace

MediaSocket::~MediaSocket() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  if (started_) WSACleanup();
}

bool MediaSocket::Open(std::string* error) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    *error = "WSAStartup failed";
    return false;
  }
  started_ = true;
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_ == INVALID_SOCKET) {
    *error = "cannot create a UDP socket: " + std::to_string(WSAGetLastError());
    return false;
  }
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = 0;
  int length = sizeof local;
  u_long nonBlocking = 1;
  if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) {
    *error = "cannot bind a UDP socket on 127.0.0.1: " + std::to_string(WSAGetLastError());
    return false;
  }
  port_ = ntohs(local.sin_port);
  setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&kSendBufferBytes),
             sizeof kSendBufferBytes);
  // Not every system has the switch; Receive skips the reset errors anyway.
  BOOL reportResets = FALSE;
  DWORD returned = 0;
  WSAIoctl(socket_, SIO_UDP_CONNRESET, &reportResets, sizeof reportResets, nullptr, 0, &returned,
           nullptr, nullptr);
  return true;
}

bool MediaSocket::Receive(std::vector<uint8_t>* bytes, sockaddr_in* from) {
  bytes->resize(kLargestDatagram);
  for (int attempt = 0; attempt < kSkippedErrors; ++attempt) {
    int fromLength = sizeof *from;
    int got = recvfrom(socket_, reinterpret_cast<char*>(bytes->data()),
                       static_cast<int>(bytes->size()), 0, reinterpret_cast<sockaddr*>(from),
                       &fromLength);
    if (got >= 0) {
      bytes->resize(static_cast<size_t>(got));
      return true;
    }
    if (WSAGetLastError() == WSAEWOULDBLOCK) break;
  }
  bytes->clear();
  return false;
}

void MediaSocket::SetPeer(const sockaddr_in& peer) {
  peer_ = peer;
  hasPeer_ = true;
}

bool MediaSocket::IsPeer(const sockaddr_in& address) const {
  return hasPeer_ && address.sin_addr.s_addr == peer_.sin_addr.s_addr &&
         address.sin_port == peer_.sin_port;
}

bool MediaSocket::Send(const std::vector<uint8_t>& bytes, int* error) {
  int sent = sendto(socket_, reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&peer_),
                    sizeof peer_);
  if (sent == static_cast<int>(bytes.size())) return true;
  *error = sent < 0 ? WSAGetLastError() : 0;
  return false;
}

std::string AddressOf(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

uint16_t PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }
