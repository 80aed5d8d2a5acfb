/*
 * Keeps a stream's datagrams in a map keyed by due time and an insertion counter, plus a list of
 * groups waiting on a datagram index. Passed and ReleaseHeld move held groups into the timed map,
 * while TakeDue and NextDue read only that map.
 */
#include "datagram_schedule.h"

void DatagramSchedule::Add(double dueMs, Outgoing outgoing) {
  // added_ grows with every Add and breaks ties, so two datagrams both due at 10.0 ms leave in the
  // order they were added.
  due_.emplace(std::make_pair(dueMs, added_++), std::move(outgoing));
}

void DatagramSchedule::Hold(uint64_t releaseAfter, std::vector<Outgoing> group) {
  held_.emplace_back(releaseAfter, std::move(group));
}

void DatagramSchedule::Passed(uint64_t index, double dueMs) {
  for (auto it = held_.begin(); it != held_.end();) {
    // A group waiting for this index or an earlier one is released; one waiting for a later index
    // stays.
    if (it->first > index) {
      ++it;
      continue;
    }
    // Released datagrams take the passed datagram's due time and later counters, so they go out
    // right after it.
    for (Outgoing& outgoing : it->second) Add(dueMs, std::move(outgoing));
    it = held_.erase(it);
  }
}

void DatagramSchedule::ReleaseHeld(double dueMs) {
  for (auto& entry : held_) {
    for (Outgoing& outgoing : entry.second) Add(dueMs, std::move(outgoing));
  }
  held_.clear();
}

bool DatagramSchedule::TakeDue(double nowMs, Outgoing* outgoing) {
  if (due_.empty() || due_.begin()->first.first > nowMs) return false;
  *outgoing = std::move(due_.begin()->second);
  due_.erase(due_.begin());
  return true;
}

bool DatagramSchedule::NextDue(double* dueMs) const {
  if (due_.empty()) return false;
  *dueMs = due_.begin()->first.first;
  return true;
}
