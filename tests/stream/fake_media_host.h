// The host's side of the media streams inside a test: one plain UDP socket per stream on the
// loopback address with a port of the system's choosing. It takes the client's pings (and with
// them the client's address) and sends datagrams back to where they came from.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stdint.h>

#include <vector>

typedef std::vector<uint8_t> Bytes;

enum MediaKind { MEDIA_VIDEO = 0, MEDIA_AUDIO = 1 };

struct ReceivedPing {
  Bytes bytes;
  DWORD arrivalMs;  // GetTickCount
  sockaddr_in from;
};

class FakeMediaHost {
 public:
  FakeMediaHost();
  ~FakeMediaHost();

  // Binds both sockets; false when either cannot be made.
  bool Open();
  void Close();
  unsigned Port(MediaKind kind) const { return ports_[kind]; }

  // The next datagram on the stream's socket within `milliseconds`; it also becomes the
  // address that Send answers to.
  bool ReceivePing(MediaKind kind, DWORD milliseconds, ReceivedPing* ping);
  // Drops whatever waits on the stream's socket.
  void DrainPings(MediaKind kind);
  bool HasClient(MediaKind kind) const { return hasClient_[kind]; }
  void SetClient(MediaKind kind, const sockaddr_in& address);

  // Sends one datagram to the client's address; false when it did not go out whole.
  bool Send(MediaKind kind, const Bytes& datagram);

 private:
  SOCKET sockets_[2];
  unsigned ports_[2];
  bool hasClient_[2];
  sockaddr_in clients_[2];
};
