// The host's side of the client's two side channels, one object per channel: records what each
// client sends; on the network-delay channel echoes probes after their scripted delay and
// answers server-operation polls, on the cursor channel answers each cursor request with a
// header and a picture; drops answers or clients as scripted. Runs on the one thread that
// services the listeners.
#pragma once

#include <enet/enet.h>
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "host_record.h"
#include "side_script.h"

enum class SideChannel { kDelay, kCursor };

class SideSessions {
 public:
  SideSessions(SideChannel channel, const SideScript& script, HostRecord* record);

  // An event of this channel's listener; a received packet is destroyed here.
  void Handle(const ENetEvent& event, int family);
  // Sends the delayed answers that are due at `nowMs`.
  void Tick(double nowMs);
  // Milliseconds from `nowMs` until the next delayed answer; `limit` when none is sooner.
  double MsUntilNextDue(double nowMs, double limit) const;

 private:
  struct Pending {
    unsigned id;
    std::vector<uint8_t> bytes;
  };

  void Received(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size);
  void AnswerProbe(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size);
  void AnswerPoll(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size);
  void AnswerCursorRequest(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size);
  // Sends each packet in order; false (recorded) when one could not be sent.
  bool Send(ENetPeer* peer, unsigned id, const std::vector<std::vector<uint8_t>>& packets);
  void DropClient(ENetPeer* peer, unsigned id);
  void Line(const std::string& event, unsigned id, const std::string& rest);
  ENetPeer* PeerOf(unsigned id) const;

  const SideChannel channel_;
  const SideScript& script_;
  HostRecord* record_;
  std::map<ENetPeer*, unsigned> sessions_;
  unsigned nextId_ = 1;
  std::multimap<double, Pending> pending_;  // delayed probe echoes by due time
  uint64_t probes_ = 0;          // over the whole run: the scripts' index
  uint64_t polls_ = 0;
  uint64_t cursorRequests_ = 0;
  uint64_t changing_ = 0;        // changing pictures sent so far
};
