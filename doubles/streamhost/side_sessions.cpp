/*
 * Implements the host's side of both side channels. Handle gives each connecting ENet peer a
 * session number, routes each received packet through Received to the answer for its kind, and
 * forgets the peer on disconnect. Each Answer* method records the request with a check of its
 * bytes against the client's layout, then picks the scripted reply by a channel-wide request
 * counter. It builds the packets and sends them reliably. Delayed probe echoes wait in pending_
 * until Tick sends them, and every event becomes one record line, tagged with the session number.
 */
#include "side_sessions.h"

#include <stdio.h>

#include <string>

#include "client_packet_checks.h"
#include "cursor_pictures.h"
#include "host_clock.h"
#include "malformed_replies.h"
#include "reply_packets.h"
#include "side_layout.h"

namespace {

// Packets up to this size are recorded byte for byte; longer ones by their length.
const size_t kRecordedBytes = 64;

const char* ChannelName(SideChannel channel) {
  return channel == SideChannel::kDelay ? "delay" : "cursor";
}

std::string AddressText(const ENetPeer* peer) {
  char host[64] = "?";
  enet_address_get_host_ip(&peer->address, host, sizeof host);
  return std::string("address=") + host +
         " port=" + std::to_string(enet_address_get_port(&peer->address));
}

// A 28-byte reply gives "length=28 bytes=" and 56 hex digits; a 100-byte one gives only
// "length=100".
std::string BytesText(const std::vector<uint8_t>& bytes) {
  std::string text = "length=" + std::to_string(bytes.size());
  if (bytes.size() <= kRecordedBytes) text += " bytes=" + HexOf(bytes.data(), bytes.size());
  return text;
}

// A request's own bytes, so that a test can hold them against the layout written out.
std::string RecordedBytes(const uint8_t* data, size_t size) {
  // Carries its own leading space and is empty above 64 bytes, so a long request's line ends after
  // its check.
  return size <= kRecordedBytes ? " bytes=" + HexOf(data, size) : std::string();
}

// Two packets of 24 and 70 bytes give "packets=2 lengths=24+70".
std::string LengthsText(const Packets& packets) {
  std::string text = "packets=" + std::to_string(packets.size()) + " lengths=";
  for (size_t i = 0; i < packets.size(); ++i) {
    if (i > 0) text += '+';
    text += std::to_string(packets[i].size());
  }
  return text;
}

// Builds a comma-separated list, such as "size,first", which CheckText prefixes with "check=bad:".
void Note(const char* problem, std::string* problems) {
  if (!problems->empty()) *problems += ',';
  *problems += problem;
}

std::string CheckText(const std::string& problems) {
  return problems.empty() ? "check=ok" : "check=bad:" + problems;
}

// A packet shorter than the probe layout stops after "size", because reading the three 32-bit
// fields would run past its end; a longer one is still checked field by field.
std::string ProbeProblems(const uint8_t* data, size_t size) {
  std::string problems;
  if (size != NETWORK_DELAY_PROBE_SIZE) {
    Note("size", &problems);
    if (size < NETWORK_DELAY_PROBE_SIZE) return problems;
  }
  if (GetLe32(data + DELAY_PROBE_OFFSET_FIRST) != DELAY_PROBE_FIRST) Note("first", &problems);
  if (GetLe32(data + DELAY_PROBE_OFFSET_SECOND) != DELAY_PROBE_SECOND) Note("second", &problems);
  if (GetLe32(data + DELAY_PROBE_OFFSET_THIRD) != DELAY_PROBE_THIRD) Note("third", &problems);
  return problems;
}

// This follows the same rule as the probe check: a short request reports only "size", and a long
// one also has its length, kind and zero field checked.
std::string CursorRequestProblems(const uint8_t* data, size_t size) {
  const ControlPacketShape& shape = CONTROL_PACKET_CURSOR_REQUEST;
  std::string problems;
  if (size != shape.size) {
    Note("size", &problems);
    if (size < shape.size) return problems;
  }
  if (ControlPacketLength(data) != shape.length) Note("length", &problems);
  if (ControlPacketKind(data) != shape.kind) Note("kind", &problems);
  if (GetLe32(data + CURSOR_REQUEST_OFFSET_ZERO) != 0) Note("zero", &problems);
  return problems;
}

// A picture and the header in front of it.
Packets PictureReply(const std::vector<uint8_t>& png, int width, int height) {
  return {ArrowPushHeaderBytes(width, height, png.size()), png};
}

// Masks to 24 bits and prints six lowercase hex digits, so 0xff0000 prints "ff0000" and 0xff
// prints "0000ff".
std::string ColourText(uint32_t colour) {
  char text[16];
  snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour & 0xffffff));
  return text;
}

}  // namespace

SideSessions::SideSessions(SideChannel channel, const SideScript& script, HostRecord* record)
    : channel_(channel), script_(script), record_(record) {}

void SideSessions::Handle(const ENetEvent& event, int family) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT: {
      // Ids start at 1 and are never reused within a run; a disconnect line for a peer never seen
      // connecting shows peer=0.
      unsigned id = nextId_++;
      sessions_[event.peer] = id;
      record_->Line(std::string("side-connect channel=") + ChannelName(channel_) +
                    " peer=" + std::to_string(id) +
                    " family=" + (family == AF_INET6 ? "ipv6 " : "ipv4 ") + AddressText(event.peer));
      break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
      // A packet from a peer without a session is neither answered nor recorded, but it is still
      // destroyed below.
      auto found = sessions_.find(event.peer);
      if (found != sessions_.end()) {
        Received(event.peer, found->second, event.packet->data, event.packet->dataLength);
      }
      // Destroyed after Received returns, so nothing may keep the data pointer; a delayed echo
      // therefore holds its own copy of the bytes.
      enet_packet_destroy(event.packet);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
      auto found = sessions_.find(event.peer);
      std::string who = found == sessions_.end() ? "peer=0 " + AddressText(event.peer)
                                                 : "peer=" + std::to_string(found->second);
      record_->Line(std::string("side-disconnect channel=") + ChannelName(channel_) + " " + who);
      // Once erased, PeerOf no longer finds this id, so any echo still pending for it is recorded
      // as dropped=gone.
      if (found != sessions_.end()) sessions_.erase(found);
      break;
    }
    default:
      break;
  }
}

void SideSessions::Tick(double nowMs) {
  // pending_ is ordered by due time, and equal keys keep insertion order, so echoes go out
  // earliest first; the loop stops at the first one not yet due.
  while (!pending_.empty() && pending_.begin()->first <= nowMs) {
    // Copied out before erase, because erasing destroys the element that `due` would otherwise
    // refer to.
    Pending due = pending_.begin()->second;
    pending_.erase(pending_.begin());
    // The client may have disconnected between scheduling and now.
    ENetPeer* peer = PeerOf(due.id);
    if (peer == nullptr) {
      Line("probe-echo", due.id, "dropped=gone");
      continue;
    }
    if (Send(peer, due.id, {due.bytes})) Line("probe-echo", due.id, "sent");
  }
}

// An overdue echo gives 0, and one further off than limit gives limit. For example, with now 100,
// the first due at 103.5 and a limit of 10, the result is 3.5.
double SideSessions::MsUntilNextDue(double nowMs, double limit) const {
  if (pending_.empty()) return limit;
  double wait = pending_.begin()->first - nowMs;
  if (wait > limit) wait = limit;
  return wait < 0 ? 0 : wait;
}

void SideSessions::Received(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size) {
  uint16_t type = PacketType(data, size);
  // A probe is recognised by its first little-endian 16-bit field, and the size guard keeps that
  // read inside the packet. On the delay channel the probe test comes before the poll test; the
  // cursor channel answers only cursor requests.
  if (channel_ == SideChannel::kDelay && size >= 2 && GetLe16(data) == NETWORK_DELAY_PROBE_TYPE) {
    AnswerProbe(peer, id, data, size);
  } else if (channel_ == SideChannel::kDelay && type == CONTROL_PACKET_SPECIAL_OPTION.type) {
    AnswerPoll(peer, id, data, size);
  } else if (channel_ == SideChannel::kCursor && type == CONTROL_PACKET_CURSOR_REQUEST.type) {
    AnswerCursorRequest(peer, id, data, size);
  } else {
    // Any other packet is recorded with its full length but only its first 64 bytes.
    Line("side-packet", id,
         std::string("channel=") + ChannelName(channel_) + " length=" + std::to_string(size) +
             " bytes=" + HexOf(data, size < kRecordedBytes ? size : kRecordedBytes));
  }
}

void SideSessions::AnswerProbe(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size) {
  // Recorded before the reply is chosen, so requests answered with none or a disconnect still
  // appear in the record.
  Line("probe", id,
       "length=" + std::to_string(size) + " " + CheckText(ProbeProblems(data, size)) +
           RecordedBytes(data, size));
  uint64_t within = 0;
  // The post-increment gives this request's 0-based number across every connection of the channel;
  // `within` becomes the malformed generator's counter.
  const ProbeReply& reply = script_.probes.For(probes_++, &within);
  switch (reply.kind) {
    case ProbeReplyKind::kEcho: {
      std::vector<uint8_t> echo(data, data + size);
      // A zero delay is sent at once, instead of waiting in pending_ for a later Tick.
      if (reply.delayMs == 0) {
        if (Send(peer, id, {echo})) Line("probe-reply", id, "after-ms=0");
        return;
      }
      // The due time is on the host clock; for example, HostMs 5000 with delayMs 250 is due at
      // 5250. The echo holds its own copy of the bytes.
      pending_.emplace(HostMs() + reply.delayMs, Pending{id, echo});
      // Recorded when scheduled; Tick adds a "probe-echo" line when it is actually sent or
      // dropped.
      Line("probe-reply", id, "after-ms=" + std::to_string(reply.delayMs));
      return;
    }
    case ProbeReplyKind::kNone:
      Line("probe-reply", id, "none");
      return;
    case ProbeReplyKind::kDisconnect:
      DropClient(peer, id);
      return;
    case ProbeReplyKind::kMalformed: {
      Packets packets = MalformedProbeReply(reply.seed, within);
      if (Send(peer, id, packets)) Line("probe-reply", id, "malformed " + LengthsText(packets));
      return;
    }
  }
}

void SideSessions::AnswerPoll(ENetPeer* peer, unsigned id, const uint8_t* data, size_t size) {
  // On top of CheckSpecialOption's own problems, a poll must carry the poll option with value 0.
  SpecialOptionCheck check = CheckSpecialOption(data, size);
  std::string problems = check.problems;
  if (check.option != SPECIAL_OPTION_POLL_SERVER_OPERATION) Note("option", &problems);
  if (check.value != 0) Note("value", &problems);
  Line("poll", id,
       "option=" + std::to_string(check.option) + " value=" + std::to_string(check.value) + " " +
           CheckText(problems) + RecordedBytes(data, size));
  uint64_t within = 0;
  const PollReply& reply = script_.polls.For(polls_++, &within);
  Packets packets;
  switch (reply.kind) {
    case PollReplyKind::kEcho:
      // Echo answers with the poll's own option as the operation, with sub and value zero.
      packets = {ServerOperationBytes(SPECIAL_OPTION_POLL_SERVER_OPERATION, 0, 0)};
      break;
    case PollReplyKind::kOperation:
      packets = {ServerOperationBytes(reply.operation, reply.sub, reply.value)};
      break;
    case PollReplyKind::kText:
      packets = {TextOperationReply(std::vector<uint8_t>(reply.text.begin(), reply.text.end()),
                                    reply.declaredLength)};
      break;
    case PollReplyKind::kSize: {
      // The size counts the whole reply, so the text fills what follows the text offset. With the
      // text at offset 28, a size of 40 gives the 12 letters "abcdefghijkl".
      std::vector<uint8_t> text(reply.size - SERVER_OPERATION_OFFSET_TEXT);
      for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
      // The declared length always matches the generated text here, unlike the scripted "text:T:N"
      // form.
      packets = {TextOperationReply(text, static_cast<uint32_t>(text.size()))};
      break;
    }
    case PollReplyKind::kBytes:
      packets = {reply.bytes};
      break;
    case PollReplyKind::kNone:
      Line("poll-reply", id, "none");
      return;
    case PollReplyKind::kDisconnect:
      DropClient(peer, id);
      return;
    case PollReplyKind::kMalformed:
      // It is sent and recorded here rather than below, because the generator may give several
      // packets and the generic line shows only the first.
      packets = MalformedPollReply(reply.seed, within);
      if (Send(peer, id, packets)) Line("poll-reply", id, "malformed " + LengthsText(packets));
      return;
  }
  if (Send(peer, id, packets)) Line("poll-reply", id, BytesText(packets[0]));
}

void SideSessions::AnswerCursorRequest(ENetPeer* peer, unsigned id, const uint8_t* data,
                                       size_t size) {
  Line("cursor-request", id, CheckText(CursorRequestProblems(data, size)) + RecordedBytes(data, size));
  uint64_t within = 0;
  const CursorReply& reply = script_.cursors.For(cursorRequests_++, &within);
  Packets packets;
  std::string note;
  switch (reply.kind) {
    case CursorReplyKind::kArrow:
      packets = PictureReply(ArrowPng(), 12, 19);
      break;
    case CursorReplyKind::kSolid:
      packets = PictureReply(SolidPng(reply.colour, reply.width, reply.height), reply.width,
                             reply.height);
      note = " colour=" + ColourText(reply.colour);
      break;
    case CursorReplyKind::kChanging: {
      // changing_ counts only changing replies, so the colour sequence does not depend on which
      // other kinds come between them.
      uint32_t colour = ChangingColour(changing_++);
      packets = PictureReply(SolidPng(colour, reply.width, reply.height), reply.width, reply.height);
      note = " colour=" + ColourText(colour);
      break;
    }
    case CursorReplyKind::kHeader:
      // The scripted bytes go out verbatim as the header, followed by a valid 1x1 red PNG.
      packets = {reply.bytes, SolidPng(0xff0000, 1, 1)};
      break;
    case CursorReplyKind::kBody:
      // The header is valid and declares exactly the scripted body's length.
      packets = {ArrowPushHeaderBytes(1, 1, reply.bytes.size()), reply.bytes};
      break;
    case CursorReplyKind::kPadded: {
      std::vector<uint8_t> body = SolidPng(0xff0000, 1, 1);
      // Only grows the body: a size below the PNG's length leaves it as is, and the header always
      // declares the final body length.
      if (body.size() < reply.size) body.resize(reply.size, 0);
      packets = {ArrowPushHeaderBytes(1, 1, body.size()), body};
      break;
    }
    case CursorReplyKind::kNone:
      Line("cursor-reply", id, "none");
      return;
    case CursorReplyKind::kDisconnect:
      DropClient(peer, id);
      return;
    case CursorReplyKind::kMalformed:
      packets = MalformedCursorReply(reply.seed, within);
      note = " malformed";
      break;
  }
  // A failed send has already been recorded by Send.
  if (!Send(peer, id, packets)) return;
  // The first packet is recorded in full hex, then the second's length, and every length when
  // there are more than two.
  std::string text = "header=" + HexOf(packets[0].data(), packets[0].size());
  if (packets.size() > 1) text += " body=" + std::to_string(packets[1].size());
  if (packets.size() > 2) text += " " + LengthsText(packets);
  Line("cursor-reply", id, text + note);
}

// Every packet is sent reliably on channel 0, in order. On the first failure the rest are skipped,
// and earlier packets of the same reply may already be queued. The flush makes them leave now
// rather than at the next service.
bool SideSessions::Send(ENetPeer* peer, unsigned id, const Packets& packets) {
  for (const std::vector<uint8_t>& bytes : packets) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr || enet_peer_send(peer, 0, packet) != 0) {
      // Destroyed only when ENet refused it; once enet_peer_send succeeds, ENet owns the packet.
      if (packet != nullptr) enet_packet_destroy(packet);
      Line("side-send-failed", id,
           std::string("channel=") + ChannelName(channel_) + " length=" + std::to_string(bytes.size()));
      return false;
    }
  }
  enet_host_flush(peer->host);
  return true;
}

void SideSessions::DropClient(ENetPeer* peer, unsigned id) {
  // The disconnect is requested and flushed, but the session stays in sessions_ until the
  // DISCONNECT event arrives, which records side-disconnect.
  enet_peer_disconnect(peer, 0);
  enet_host_flush(peer->host);
  Line("side-disconnecting", id, std::string("channel=") + ChannelName(channel_) + " cause=script");
}

void SideSessions::Line(const std::string& event, unsigned id, const std::string& rest) {
  record_->Line(event + " peer=" + std::to_string(id) + " " + rest);
}

// A linear scan; ids are unique, so the first match is the only one.
ENetPeer* SideSessions::PeerOf(unsigned id) const {
  for (const auto& session : sessions_) {
    if (session.second == id) return session.first;
  }
  return nullptr;
}
