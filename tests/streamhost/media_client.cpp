/*
 * Gives each test one UDP socket bound to a loopback port chosen by the system. Winsock is started
 * by Open and cleaned up by the destructor. Open must succeed before Ping, SendRaw or Receive are
 * used, and LocalPort stays zero until it does. Receive waits with select and reads one datagram.
 * ReceiveUntil repeats Receive, each time waiting no longer than both the time left overall and
 * the quiet gap.
 */
#include "media_client.h"

#include <string.h>

namespace {

// The real client asks for 512 KiB; a test that reads a whole clip in one go asks for more.
const int kReceiveBufferBytes = 4 << 20;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

MediaClient::~MediaClient() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  // started_ pairs the successful WSAStartup with one WSACleanup, even when binding failed
  // afterwards.
  if (started_) WSACleanup();
}

bool MediaClient::Open(std::string* error) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    *error = "WSAStartup failed";
    return false;
  }
  started_ = true;
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  // Port 0 lets the system pick a free port; getsockname then reads the chosen one back into
  // local.
  sockaddr_in local = Loopback(0);
  int length = sizeof local;
  if (socket_ == INVALID_SOCKET ||
      bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    *error = "cannot bind the client's UDP socket: " + std::to_string(WSAGetLastError());
    return false;
  }
  // The result of setsockopt is not checked.
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBufferBytes),
             sizeof kReceiveBufferBytes);
  port_ = ntohs(local.sin_port);
  return true;
}

Bytes PingBytes(const std::string& token) {
  Bytes ping(32, 0);
  memcpy(ping.data(), "PING", 4);
  // A token longer than 28 bytes is cut to fit after the 4-byte magic, and the rest stays zero.
  // Example: "AB" gives PING, A, B and 26 zero bytes.
  memcpy(&ping[4], token.data(), token.size() < 28 ? token.size() : 28);
  return ping;
}

bool MediaClient::Ping(uint16_t port, const std::string& token) {
  return SendRaw(port, PingBytes(token));
}

bool MediaClient::SendRaw(uint16_t port, const Bytes& bytes) {
  sockaddr_in to = Loopback(port);
  int sent = sendto(socket_, reinterpret_cast<const char*>(bytes.data()),
                    static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return sent == static_cast<int>(bytes.size());
}

bool MediaClient::Receive(Bytes* datagram, DWORD timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_, &readable);
  // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us.
  timeval timeout = {static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  // Winsock's select ignores its first argument. An error or a timeout, or anything other than one
  // ready socket, counts as no datagram.
  if (select(0, &readable, nullptr, nullptr, &timeout) != 1) return false;
  // 65536 bytes holds any UDP datagram; the buffer is then shrunk to the received length.
  datagram->resize(65536);
  int got = recv(socket_, reinterpret_cast<char*>(datagram->data()),
                 static_cast<int>(datagram->size()), 0);
  if (got < 0) return false;
  datagram->resize(static_cast<size_t>(got));
  return true;
}

std::vector<Bytes> MediaClient::ReceiveUntil(size_t count, DWORD timeoutMs, DWORD quietMs) {
  std::vector<Bytes> datagrams;
  DWORD start = GetTickCount();
  while (datagrams.size() < count) {
    DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) break;
    // Waits the smaller of the time left and quietMs. Example: with a 20000 ms total, 19500 spent
    // and a quiet gap of 1000, it waits 500.
    DWORD wait = timeoutMs - spent < quietMs ? timeoutMs - spent : quietMs;
    Bytes datagram;
    if (!Receive(&datagram, wait)) break;
    datagrams.push_back(std::move(datagram));
  }
  return datagrams;
}
