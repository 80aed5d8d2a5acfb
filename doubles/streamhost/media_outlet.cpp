/*
 * Each offered datagram is checked against the stream's impairment rules and turned into a group
 * of datagrams: garbage copies, cut copies, then the datagram itself and its duplicates. The group
 * goes into the schedule at its due time plus any delay, or is held under a later datagram index
 * when a swap applies. Each Offer ends by reporting its index to the schedule as passed. SendDue
 * drains the schedule to the socket and writes a record line for each send or failed send, plus a
 * frame-sent line when a sent datagram ends a frame.
 */
#include "media_outlet.h"

#include "host_clock.h"

MediaOutlet::MediaOutlet(const char* stream, size_t headerLength,
                         const std::vector<ImpairRule>& rules, HostRecord* record)
    : stream_(stream), headerLength_(headerLength), rules_(rules), record_(record) {}

void MediaOutlet::Offer(const DatagramPlace& place, Outgoing outgoing, double dueMs) {
  DatagramFate fate = FateOf(rules_, place);
  // A drop is recorded when the datagram is offered, not when it would have been sent, and the
  // dropped datagram's malformed copies still go out.
  if (fate.drop)
    record_->Line(std::string("drop stream=") + stream_ + " " + outgoing.fields);
  std::vector<Outgoing> group = GroupFor(fate, place, std::move(outgoing));
  // A nonzero swap holds the whole group until that many more indices have passed, so index 7 with
  // swapAfter 2 is held under 9, and the delay is not applied. An empty group, from a plain drop,
  // is not held at all.
  if (fate.swapAfter != 0) {
    if (!group.empty()) schedule_.Hold(place.index + fate.swapAfter, std::move(group));
  } else {
    for (Outgoing& member : group) schedule_.Add(dueMs + fate.delayMs, std::move(member));
  }
  // This is reported for dropped and held datagrams too, so the schedule sees every index in turn.
  schedule_.Passed(place.index, dueMs);
}

// The malformed copies first, then the datagram itself (unless dropped) and its duplicates;
// a delay or a swap moves the group as a whole.
std::vector<Outgoing> MediaOutlet::GroupFor(const DatagramFate& fate, const DatagramPlace& place,
                                            Outgoing outgoing) {
  std::vector<Outgoing> group;
  // Each copy starts as the whole datagram with its record fields but never ends a frame, so only
  // the datagram itself can produce a frame-sent line.
  auto copyOf = [&](const char* kind) {
    Outgoing copy = outgoing;
    copy.copy = kind;
    copy.endsFrame = false;
    return copy;
  };
  for (unsigned i = 0; i < fate.garbage; ++i) {
    Outgoing copy = copyOf("garbage");
    // The seed differs per datagram and per copy: index 3, copy 1 gives 49.
    ScrambleHeader(&copy.bytes, headerLength_, place.index * 16 + i);
    group.push_back(std::move(copy));
  }
  for (uint32_t length : fate.cuts) {
    Outgoing copy = copyOf("cut");
    // A cut length at or past the datagram's size leaves that copy whole.
    if (length < copy.bytes.size()) copy.bytes.resize(length);
    group.push_back(std::move(copy));
  }
  if (fate.drop) return group;
  // The duplicates are made before the datagram is moved into the group, because copyOf reads it.
  std::vector<Outgoing> duplicates(fate.duplicates, copyOf("dup"));
  group.push_back(std::move(outgoing));
  for (Outgoing& duplicate : duplicates) group.push_back(std::move(duplicate));
  return group;
}

void MediaOutlet::SendDue(double nowMs, MediaSocket* socket) {
  Outgoing outgoing;
  while (schedule_.TakeDue(nowMs, &outgoing)) {
    int error = 0;
    bool sent = socket->Send(outgoing.bytes, &error);
    // A single stamp is taken after the send call and is shared by this datagram's send and
    // frame-sent lines.
    std::string us = std::to_string(CounterMicros());
    std::string copy = outgoing.copy ? std::string(" copy=") + outgoing.copy : std::string();
    if (!sent) {
      record_->Line(std::string("send-failed stream=") + stream_ + " " + outgoing.fields +
                    " length=" + std::to_string(outgoing.bytes.size()) + copy +
                    " error=" + std::to_string(error));
      // A failed send never writes frame-sent, even for the datagram that ends a frame.
      continue;
    }
    record_->Line(std::string("send stream=") + stream_ + " " + outgoing.fields +
                  " length=" + std::to_string(outgoing.bytes.size()) + " us=" + us + copy);
    if (outgoing.endsFrame)
      record_->Line(std::string("frame-sent stream=") + stream_ +
                    " frame=" + std::to_string(outgoing.frame) + " us=" + us);
  }
}
