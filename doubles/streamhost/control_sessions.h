// The host's side of every control connection: records what each client sends, answers
// stream-start packets and special options as scripted, and drops clients on schedule.
// Runs on the one thread that services the listener.
#pragma once

#include <enet/enet.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

#include "host_record.h"
#include "host_script.h"

class ControlSessions {
 public:
  ControlSessions(const HostScript& script, HostRecord* record);

  // An event of the listener's host of `family`; a received packet is destroyed here.
  void Handle(const ENetEvent& event, int family);
  // Called for every IDR request a client sends.
  void OnIdrRequest(std::function<void()> handler) { onIdrRequest_ = std::move(handler); }
  // Carries out the disconnects that are due at `nowMs`.
  void Tick(double nowMs);
  // Milliseconds from `nowMs` until the next scheduled disconnect; `limit` when none is
  // sooner.
  double MsUntilNextDue(double nowMs, double limit) const;

 private:
  struct Session {
    unsigned id = 0;
    bool disconnectScheduled = false;
    double disconnectAtMs = 0;
  };
  // An answer held back until `dueMs`.
  struct HeldReply {
    ENetPeer* peer;
    unsigned id;
    double dueMs;
    std::vector<uint8_t> bytes;
  };

  void Connected(ENetPeer* peer, int family);
  void Received(ENetPeer* peer, const uint8_t* data, size_t size);
  void Disconnected(ENetPeer* peer);
  void AnswerStreamStart(ENetPeer* peer, Session* session, const uint8_t* data, size_t size);
  void AnswerSpecialOption(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size);
  void Send(ENetPeer* peer, unsigned id, const char* what, const std::vector<uint8_t>& bytes);
  Session* Find(ENetPeer* peer);

  const HostScript& script_;
  HostRecord* record_;
  std::map<ENetPeer*, Session> sessions_;
  std::vector<HeldReply> heldReplies_;
  unsigned nextId_ = 1;
  size_t streamStarts_ = 0;  // over the whole run: the script's index
  std::function<void()> onIdrRequest_;
};
