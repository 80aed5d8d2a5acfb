// The media half of a fake streaming client: one UDP socket on 127.0.0.1 that pings a port
// of the double and receives what the double sends back to it.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class MediaClient {
 public:
  MediaClient() = default;
  ~MediaClient();
  MediaClient(const MediaClient&) = delete;
  MediaClient& operator=(const MediaClient&) = delete;

  bool Open(std::string* error);
  uint16_t LocalPort() const { return port_; }

  // The client's 32-byte ping: "PING", the token, zero bytes.
  bool Ping(uint16_t port, const std::string& token = "ABCDEFGHIJ");
  bool SendRaw(uint16_t port, const Bytes& bytes);

  // The next datagram within `timeoutMs`; false when none came.
  bool Receive(Bytes* datagram, DWORD timeoutMs);
  // Datagrams until `count` arrived, `timeoutMs` passed in all, or none came for `quietMs`.
  std::vector<Bytes> ReceiveUntil(size_t count, DWORD timeoutMs, DWORD quietMs = 1000);

 private:
  SOCKET socket_ = INVALID_SOCKET;
  bool started_ = false;
  uint16_t port_ = 0;
};

Bytes PingBytes(const std::string& token);
