// One media stream's UDP socket: bound on 127.0.0.1 to a port the system chooses, reading
// the client's pings without waiting and sending to the address they came from.
#pragma once

#include <winsock2.h>
#include <stdint.h>

#include <string>
#include <vector>

class MediaSocket {
 public:
  MediaSocket() = default;
  ~MediaSocket();
  MediaSocket(const MediaSocket&) = delete;
  MediaSocket& operator=(const MediaSocket&) = delete;

  // False with *error set when no socket can be bound.
  bool Open(std::string* error);
  uint16_t Port() const { return port_; }
  SOCKET Handle() const { return socket_; }

  // One waiting datagram, without blocking: true with its bytes and its source. Errors
  // that UDP reports for earlier sends (a client port that went away) are skipped.
  bool Receive(std::vector<uint8_t>* bytes, sockaddr_in* from);

  // Where Send goes from now on.
  void SetPeer(const sockaddr_in& peer);
  bool IsPeer(const sockaddr_in& address) const;
  // False with the socket error in *error when the datagram did not leave whole.
  bool Send(const std::vector<uint8_t>& bytes, int* error);

 private:
  SOCKET socket_ = INVALID_SOCKET;
  bool started_ = false;
  uint16_t port_ = 0;
  sockaddr_in peer_ = {};
  bool hasPeer_ = false;
};

// "a.b.c.d" and the port of an IPv4 address, as the record writes them.
std::string AddressOf(const sockaddr_in& address);
uint16_t PortOf(const sockaddr_in& address);
