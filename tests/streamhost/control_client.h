// A tiny control-stream client on the patched ENet, as the streaming client connects: a host
// of the server address's family, one channel, reliable packets on channel 0.
#pragma once

#include <windows.h>
#include <enet/enet.h>
#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ClientEvent {
  enum Kind { kNothing, kReceive, kDisconnect } kind = kNothing;
  Bytes bytes;  // kReceive
};

class ControlClient {
 public:
  ControlClient() = default;
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Connects to `hostText` (numeric, either family) on `port`; `mtu` 0 keeps ENet's own.
  // ENet must be initialised. False with *error set when no connect event came in time.
  bool Connect(const char* hostText, uint16_t port, std::string* error, uint32_t mtu = 0,
               DWORD timeoutMs = 10000);
  // Queues a reliable copy on channel 0 and flushes.
  bool Send(const Bytes& bytes);
  // The next receive or disconnect within `timeoutMs`; kNothing when none came.
  ClientEvent Wait(DWORD timeoutMs);
  // Disconnects politely and waits briefly for the host's acknowledgement.
  void Disconnect();

 private:
  void Destroy();

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
};

// Bytes from lower- or upper-case hex text; spaces are skipped.
Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);
