// The way out of one media stream: every datagram the stream makes passes its impairment
// rules here, waits for its time in the schedule, and is sent and recorded.
//
// Record lines (see streamhost_main.cpp): "send", "drop", "send-failed", "frame-sent".
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "datagram_schedule.h"
#include "host_record.h"
#include "impairments.h"
#include "media_socket.h"

class MediaOutlet {
 public:
  // `stream` names it in the record; a garbage copy scrambles its first `headerLength` bytes.
  MediaOutlet(const char* stream, size_t headerLength, const std::vector<ImpairRule>& rules,
              HostRecord* record);

  // A new datagram of the stream at `place`, due at `dueMs`.
  void Offer(const DatagramPlace& place, Outgoing outgoing, double dueMs);
  // The stream makes no more datagrams: what a swap still holds goes at `dueMs`.
  void Finish(double dueMs) { schedule_.ReleaseHeld(dueMs); }

  // Sends every datagram due by `nowMs`.
  void SendDue(double nowMs, MediaSocket* socket);
  bool NextDue(double* dueMs) const { return schedule_.NextDue(dueMs); }
  bool Empty() const { return schedule_.Empty(); }

 private:
  std::vector<Outgoing> GroupFor(const DatagramFate& fate, const DatagramPlace& place,
                                 Outgoing outgoing);

  const char* stream_;
  size_t headerLength_;
  const std::vector<ImpairRule>& rules_;
  HostRecord* record_;
  DatagramSchedule schedule_;
};
