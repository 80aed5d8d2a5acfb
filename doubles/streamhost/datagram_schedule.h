// The datagrams of one stream waiting for their send time, in the order they go out: by due
// time, and in the order they were added when the times are equal. Groups held back by a
// swap wait for a later datagram's index instead of a time.
#pragma once

#include <stdint.h>

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct Outgoing {
  std::vector<uint8_t> bytes;
  std::string fields;           // the record's fields that name it: "index=I seq=S ..."
  const char* copy = nullptr;   // nullptr for the datagram itself; "dup", "cut", "garbage"
  bool endsFrame = false;       // the last datagram of a video frame
  uint32_t frame = 0;
};

class DatagramSchedule {
 public:
  void Add(double dueMs, Outgoing outgoing);
  // Holds `group` until the datagram with index `releaseAfter` has been added.
  void Hold(uint64_t releaseAfter, std::vector<Outgoing> group);
  // The datagram with `index` was added (or dropped) at `dueMs`: groups waiting for it
  // follow it at the same time.
  void Passed(uint64_t index, double dueMs);
  // Every held group goes at `dueMs`: the stream has no more datagrams to wait for.
  void ReleaseHeld(double dueMs);

  // The next datagram due by `nowMs`, taken out; false when none is due.
  bool TakeDue(double nowMs, Outgoing* outgoing);
  // Due time of the next datagram; false when none waits for a time.
  bool NextDue(double* dueMs) const;
  bool Empty() const { return due_.empty() && held_.empty(); }

 private:
  std::map<std::pair<double, uint64_t>, Outgoing> due_;
  std::list<std::pair<uint64_t, std::vector<Outgoing>>> held_;
  uint64_t added_ = 0;
};
