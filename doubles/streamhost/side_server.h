// One side channel's server: listening as scripted (an ENet server, or a silent UDP port that
// never answers) and serving its clients through SideSessions.
#pragma once

#include <winsock2.h>
#include <enet/enet.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "control_listener.h"
#include "host_record.h"
#include "side_script.h"
#include "side_sessions.h"

class SideServer {
 public:
  SideServer(SideChannel channel, const SideScript& script, HostRecord* record);
  ~SideServer();
  SideServer(const SideServer&) = delete;
  SideServer& operator=(const SideServer&) = delete;

  // ENet must be initialised. False with *error set when it cannot listen.
  bool Open(std::string* error);
  uint16_t Port() const { return port_; }

  // Serves every event that is waiting, then the answers that are due.
  void Service(double nowMs);
  double MsUntilNextDue(double nowMs, double limit) const;
  // What a wait for the next datagram must watch (nothing for a silent port).
  std::vector<ENetSocket> Sockets() const;
  void Close();

 private:
  const SideChannel channel_;
  const SideServerMode mode_;
  ControlListener listener_;
  SideSessions sessions_;
  SOCKET silent_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};
