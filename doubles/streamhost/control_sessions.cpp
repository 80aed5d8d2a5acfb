/*
 * Turns the control listener's events into per-connection sessions. Handle dispatches connects,
 * packets and disconnects. Each connect gets a fresh id in a map keyed by the ENet peer. Each
 * packet is recorded before stream-start and special-option packets are answered from the script.
 * A reply can go at once, wait in heldReplies_ until a due time, or be replaced by a disconnect,
 * and a sent stream-start reply can schedule a later disconnect. Tick carries out what is due and
 * MsUntilNextDue says how long the caller may wait, so both belong in the loop that polls the
 * listener.
 */
#include "control_sessions.h"

#include <stdio.h>

#include <string>

#include "client_packet_checks.h"
#include "control_layout.h"
#include "host_clock.h"
#include "reply_packets.h"

namespace {

std::string FamilyName(int family) { return family == AF_INET6 ? "ipv6" : "ipv4"; }

std::string PeerText(unsigned id) { return "peer=" + std::to_string(id); }

// 64 bytes is room for the text of an IPv6 address as well as an IPv4 one.
std::string AddressText(const ENetPeer* peer) {
  char host[64] = "?";
  enet_address_get_host_ip(&peer->address, host, sizeof host);
  return std::string("address=") + host +
         " port=" + std::to_string(enet_address_get_port(&peer->address));
}

std::string CheckText(const std::string& problems) {
  return problems.empty() ? "check=ok" : "check=bad:" + problems;
}

}  // namespace

ControlSessions::ControlSessions(const HostScript& script, HostRecord* record)
    : script_(script), record_(record) {}

void ControlSessions::Handle(const ENetEvent& event, int family) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      Connected(event.peer, family);
      break;
    case ENET_EVENT_TYPE_RECEIVE:
      // The received packet is this handler's to free, so it is destroyed once Received has read
      // it; Received must not keep the data pointer.
      Received(event.peer, event.packet->data, event.packet->dataLength);
      enet_packet_destroy(event.packet);
      break;
    case ENET_EVENT_TYPE_DISCONNECT:
      Disconnected(event.peer);
      break;
    default:
      break;
  }
}

void ControlSessions::Tick(double nowMs) {
  // Walks by index because erase shifts later entries down: i advances only past replies not yet
  // due, and replies falling due in the same tick go out in the order they were held.
  for (size_t i = 0; i < heldReplies_.size();) {
    if (nowMs < heldReplies_[i].dueMs) {
      i++;
      continue;
    }
    // Copied out before erase, since erase invalidates the element that Send would otherwise read.
    HeldReply held = heldReplies_[i];
    heldReplies_.erase(heldReplies_.begin() + i);
    Send(held.peer, held.id, "option-reply", held.bytes);
  }
  for (auto& [peer, session] : sessions_) {
    if (!session.disconnectScheduled || nowMs < session.disconnectAtMs) continue;
    // Clearing the flag first issues each scheduled disconnect once, although the session stays in
    // the map until ENet reports the disconnect.
    session.disconnectScheduled = false;
    enet_peer_disconnect(peer, 0);
    // Flushing puts the disconnect on the wire now rather than at the next service of the host.
    enet_host_flush(peer->host);
    record_->Line("disconnecting " + PeerText(session.id) + " cause=timer");
  }
}

// Takes the smallest gap over held replies and scheduled disconnects: with limit 50, a reply due
// in 12 ms and a disconnect due in 30 ms give 12. An overdue entry gives a negative gap, which is
// clamped to 0.
double ControlSessions::MsUntilNextDue(double nowMs, double limit) const {
  double wait = limit;
  for (const HeldReply& held : heldReplies_) {
    if (held.dueMs - nowMs < wait) wait = held.dueMs - nowMs;
  }
  for (const auto& entry : sessions_) {
    const Session& session = entry.second;
    if (session.disconnectScheduled && session.disconnectAtMs - nowMs < wait)
      wait = session.disconnectAtMs - nowMs;
  }
  return wait < 0 ? 0 : wait;
}

void ControlSessions::Connected(ENetPeer* peer, int family) {
  Session session;
  // Ids start at 1 and are not reused within a run, so a later connection's lines cannot be taken
  // for an earlier one's; 0 is left for the disconnect line of a connection that never connected.
  session.id = nextId_++;
  sessions_[peer] = session;
  record_->Line("connect " + PeerText(session.id) + " family=" + FamilyName(family) + " " +
                AddressText(peer) + " mtu=" + std::to_string(peer->mtu));
}

void ControlSessions::Received(ENetPeer* peer, const uint8_t* data, size_t size) {
  Session* session = Find(peer);
  if (session == nullptr) return;  // an event of a connection the host never saw connect
  // Every packet is recorded with its raw bytes and the performance counter in microseconds before
  // its type is looked at, so packets of other types still appear in the record.
  record_->Line("packet " + PeerText(session->id) + " length=" + std::to_string(size) +
                " bytes=" + HexOf(data, size) + " us=" + std::to_string(CounterMicros()));
  switch (PacketType(data, size)) {
    case control_layout::kTypeStreamStart:
      AnswerStreamStart(peer, session, data, size);
      break;
    case control_layout::kTypeSpecialOption:
      AnswerSpecialOption(peer, session->id, data, size);
      break;
    case control_layout::kTypeIdrRequest:
      if (onIdrRequest_) onIdrRequest_();
      break;
    default:
      break;
  }
}

void ControlSessions::Disconnected(ENetPeer* peer) {
  Session* session = Find(peer);
  if (session == nullptr) {
    // ENet reports no connect for a connection that ends before the client's last
    // handshake datagram arrived; the attempt is still worth a line.
    record_->Line("disconnect peer=0 " + AddressText(peer));
    return;
  }
  record_->Line("disconnect " + PeerText(session->id));
  // Held replies for this peer are dropped so that Tick never sends to a peer ENet has let go.
  for (size_t i = 0; i < heldReplies_.size();) {
    if (heldReplies_[i].peer == peer) {
      heldReplies_.erase(heldReplies_.begin() + i);
    } else {
      i++;
    }
  }
  // Erased last, after the record line has used the session's id.
  sessions_.erase(peer);
}

void ControlSessions::AnswerStreamStart(ENetPeer* peer, Session* session, const uint8_t* data,
                                        size_t size) {
  // Counts stream-starts over the whole run, not per connection, so the script's n-th reply
  // answers the n-th start from any client; the record shows it as cycle index + 1.
  size_t index = streamStarts_++;
  StreamStartCheck check = CheckStreamStart(data, size);
  // snprintf cuts a line longer than the buffer instead of writing past it.
  char line[256];
  snprintf(line, sizeof line, "start %s cycle=%u width=%u height=%u hevc=%u access=%s %s",
           PeerText(session->id).c_str(), static_cast<unsigned>(index + 1),
           static_cast<unsigned>(check.width), static_cast<unsigned>(check.height),
           static_cast<unsigned>(check.hevcAllowed), check.accessHex.c_str(),
           CheckText(check.problems).c_str());
  record_->Line(line);

  HandshakeReply reply = HandshakeReplyFor(script_, index);
  if (reply.kind == HandshakeReplyKind::kNone) {
    record_->Line("reply " + PeerText(session->id) + " none");
    return;
  }
  if (reply.kind == HandshakeReplyKind::kDisconnect) {
    enet_peer_disconnect(peer, 0);
    enet_host_flush(peer->host);
    record_->Line("disconnecting " + PeerText(session->id) + " cause=reply");
    return;
  }
  // Only a reply that was actually passed to Send can start the disconnect timer; kNone and
  // kDisconnect return before it.
  Send(peer, session->id, "reply", HandshakeReplyBytes(reply));
  if (script_.disconnectAfter) {
    session->disconnectScheduled = true;
    // Measured from just after the send: with --disconnect-after-ms 500 and the reply sent at
    // 1200.0 ms, Tick disconnects at or after 1700.0 ms.
    session->disconnectAtMs = HostMs() + script_.disconnectAfterMs;
  }
}

void ControlSessions::AnswerSpecialOption(ENetPeer* peer, unsigned id, const uint8_t* data,
                                          size_t size) {
  SpecialOptionCheck check = CheckSpecialOption(data, size);
  record_->Line("option " + PeerText(id) + " option=" + std::to_string(check.option) +
                " value=" + std::to_string(check.value) + " " + CheckText(check.problems));
  // A packet too short to hold the 4-byte value at kValue is recorded with its check but gets no
  // reply.
  if (size < control_layout::option::kValue + 4) return;  // nothing to answer to
  OptionReply reply = OptionReplyFor(script_, check.option);
  std::vector<uint8_t> bytes = OptionReplyBytes(reply, check.option, check.value);
  // An empty byte string from OptionReplyBytes means the script leaves this option unanswered.
  if (bytes.empty()) {
    record_->Line("option-reply " + PeerText(id) + " none");
    return;
  }
  if (reply.delayMs > 0) {
    // The held entry keeps its own copy of the bytes and the peer pointer; Disconnected removes it
    // if the peer goes first.
    heldReplies_.push_back({peer, id, HostMs() + reply.delayMs, bytes});
    record_->Line("option-reply " + PeerText(id) + " held ms=" + std::to_string(reply.delayMs));
    return;
  }
  Send(peer, id, "option-reply", bytes);
}

void ControlSessions::Send(ENetPeer* peer, unsigned id, const char* what,
                           const std::vector<uint8_t>& bytes) {
  // Reliable, on channel 0. A packet that was created but not queued is destroyed here, and either
  // failure is recorded without the bytes.
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr || enet_peer_send(peer, 0, packet) != 0) {
    if (packet != nullptr) enet_packet_destroy(packet);
    record_->Line(std::string(what) + " " + PeerText(id) + " failed");
    return;
  }
  // Flushing sends the reply at once, so its record time lies close to the time it left.
  enet_host_flush(peer->host);
  record_->Line(std::string(what) + " " + PeerText(id) + " length=" + std::to_string(bytes.size()) +
                " bytes=" + HexOf(bytes.data(), bytes.size()));
}

// The returned pointer points into the map and stays valid until that peer's entry is erased,
// since std::map does not move its elements.
ControlSessions::Session* ControlSessions::Find(ENetPeer* peer) {
  auto found = sessions_.find(peer);
  return found == sessions_.end() ? nullptr : &found->second;
}
