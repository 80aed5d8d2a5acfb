// An ENet listening side (the control stream's, and each side channel's): one ENet host on
// 127.0.0.1 and one on ::1, both on the same port, which the system chooses. Clients of either
// family reach the same port number, as they would a real host; nothing listens beyond
// loopback.
#pragma once

#include <enet/enet.h>
#include <stdint.h>

#include <string>
#include <vector>

class ControlListener {
 public:
  ControlListener() = default;
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  // ENet must be initialised. False with *error set when no port takes both hosts.
  bool Open(std::string* error);
  uint16_t Port() const { return port_; }

  // One pass over both hosts without waiting: true with the event and the family of the
  // host that had it (AF_INET or AF_INET6). A failed pass is counted, not reported as an
  // event.
  bool Poll(ENetEvent* event, int* family);
  // Waits up to `ms` for a datagram on either host or on one of `alsoReadable`.
  void Wait(uint32_t ms, const std::vector<ENetSocket>& alsoReadable = {});
  // The sockets of both hosts, for a wait that covers other listeners too.
  std::vector<ENetSocket> Sockets() const;
  // Drops every connection at once and destroys both hosts.
  void Close();

  unsigned ServiceErrors() const { return serviceErrors_; }

 private:
  ENetHost* v4_ = nullptr;
  ENetHost* v6_ = nullptr;
  uint16_t port_ = 0;
  unsigned serviceErrors_ = 0;
};
