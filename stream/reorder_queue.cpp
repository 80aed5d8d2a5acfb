/*
 * Audio reorder queue as a doubly linked list threaded through entries held inside the packet
 * buffers, plus a tracker of delivered sequence numbers. ReorderQueueAddPacket decides on each
 * arrival: a packet in order passes, an early one is linked at the tail, and the age and count
 * limits make ReorderQueueTakeEarliest move nextSequence to the earliest held packet.
 * ReorderQueueTakePacket then unlinks the entry matching nextSequence, advances it and rescans for
 * the oldest arrival. The list keeps insertion order, so every lookup walks it.
 */
#include "reorder_queue.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "core_log.h"
#include "rtp_packet.h"

ReorderQueue g_reorderQueue;

namespace {

uint64_t SystemTick(void) { return GetTickCount64(); }

uint16_t SequenceOf(const ReorderQueueEntry* entry) { return RtpSequence(entry->packet); }

// Removing an entry may remove the oldest one, so the minimum is recomputed over the whole list;
// an empty list yields REORDER_QUEUE_NO_ARRIVAL.
void ReorderQueueFindOldest(ReorderQueue* queue) {
  uint64_t oldest = REORDER_QUEUE_NO_ARRIVAL;
  for (ReorderQueueEntry* entry = queue->head; entry != nullptr; entry = entry->next) {
    if (entry->arrivalTime < oldest) oldest = entry->arrivalTime;
  }
  queue->oldestArrival = oldest;
}

bool IsHeld(const ReorderQueue* queue, uint16_t sequence) {
  for (ReorderQueueEntry* entry = queue->head; entry != nullptr; entry = entry->next) {
    if (SequenceOf(entry) == sequence) return true;
  }
  return false;
}

// 0 when the packet is late, already held, or the queue is full.
int ReorderQueueInsert(ReorderQueue* queue, ReorderQueueEntry* entry, uint8_t* packet,
                       uint64_t now) {
  uint16_t sequence = RtpSequence(packet);
  // Late example: with nextSequence 100, sequence 98 gives a 16-bit difference of 65534, read as
  // -2, so it is rejected.
  if (queue->expecting && Serial16Before(sequence, queue->nextSequence)) return 0;
  // Duplicates and overflow are rejected without touching the buffer, which stays with the caller.
  if (IsHeld(queue, sequence) || queue->count >= queue->maxSize) return 0;

  entry->packet = packet;
  entry->arrivalTime = now;
  entry->next = nullptr;
  entry->previous = queue->tail;
  if (queue->tail != nullptr) {
    queue->tail->next = entry;
  } else {
    queue->head = entry;
  }
  queue->tail = entry;
  queue->count++;
  // Keeps oldestArrival the minimum on insert without a scan.
  if (now < queue->oldestArrival) queue->oldestArrival = now;
  return 1;
}

// Gives up on the missing packets: the earliest held packet becomes the one expected next.
void ReorderQueueTakeEarliest(ReorderQueue* queue) {
  ReorderQueueEntry* earliest = queue->head;
  if (earliest == nullptr) return;
  for (ReorderQueueEntry* entry = earliest->next; entry != nullptr; entry = entry->next) {
    // Serial order across the wrap: of held 2, 65534 and 65535 the earliest is 65534, since 65534
    // - 2 reads as -4.
    if (Serial16Before(SequenceOf(entry), SequenceOf(earliest))) earliest = entry;
  }
  // Packets missing before this one are abandoned; TakePacket will now find this entry first.
  queue->nextSequence = SequenceOf(earliest);
  queue->expecting = 1;
}

bool WaitedTooLong(const ReorderQueue* queue, uint64_t now) {
  // The `now > oldestArrival` test keeps a clock that went backwards from wrapping the unsigned
  // difference. With oldest 1000 and limit 40, 1041 gives up and 1040 does not.
  return queue->oldestArrival != REORDER_QUEUE_NO_ARRIVAL && now > queue->oldestArrival &&
         now - queue->oldestArrival > static_cast<uint64_t>(queue->maxQueueTimeMs);
}

}  // namespace

void ReorderQueueInit(ReorderQueue* queue, ReorderQueueClock now) {
  // Zero leaves the list empty, count 0 and `expecting` clear.
  memset(queue, 0, sizeof(*queue));
  queue->maxSize = REORDER_QUEUE_MAX_SIZE;
  queue->maxQueueTimeMs = REORDER_QUEUE_MAX_QUEUE_TIME_MS;
  queue->oldestArrival = REORDER_QUEUE_NO_ARRIVAL;
  queue->now = now != nullptr ? now : SystemTick;
}

int ReorderQueueAddPacket(ReorderQueue* queue, uint8_t* packet, int length,
                          ReorderQueueEntry* entry) {
  if (packet == nullptr || entry == nullptr || length < RTP_HEADER_LENGTH) {
    return RTPQ_RET_REJECTED;
  }
  uint16_t sequence = RtpSequence(packet);

  // An empty queue passes the first packet ever, or the expected one, without holding it; e.g.
  // expecting 7, packet 7 passes and 8 is expected next.
  if (queue->count == 0) {
    if (!queue->expecting || sequence == queue->nextSequence) {
      // The cast wraps 65535 to 0.
      queue->nextSequence = static_cast<uint16_t>(sequence + 1);
      queue->expecting = 1;
      return RTPQ_RET_PASS;
    }
    // Otherwise it is early and held, or late and rejected.
    if (!ReorderQueueInsert(queue, entry, packet, queue->now())) return RTPQ_RET_REJECTED;
    return RTPQ_RET_HELD;
  }

  // The limits come first, so that a gap is given up even while every arrival is rejected.
  uint64_t now = queue->now();
  // One clock read serves both the age test and the new entry's arrival time.
  bool skipped = false;
  if (WaitedTooLong(queue, now)) {
    CoreLog("Returning RTP packet queued for too long\n");
    ReorderQueueTakeEarliest(queue);
    skipped = true;
  } else if (queue->count >= queue->maxSize - 1) {
    ReorderQueueTakeEarliest(queue);
    skipped = true;
  }

  if (!ReorderQueueInsert(queue, entry, packet, now)) return RTPQ_RET_REJECTED;
  // After a skip the ready packets need not include this one, so the caller is told to drain
  // either way.
  if (skipped || sequence == queue->nextSequence) return RTPQ_RET_READY;
  return RTPQ_RET_HELD;
}

uint8_t* ReorderQueueTakePacket(ReorderQueue* queue) {
  // Nothing has arrived yet, so no sequence number is due.
  if (!queue->expecting) return nullptr;
  ReorderQueueEntry* entry = queue->head;
  while (entry != nullptr && SequenceOf(entry) != queue->nextSequence) entry = entry->next;
  if (entry == nullptr) return nullptr;

  if (entry->previous != nullptr) {
    entry->previous->next = entry->next;
  } else {
    queue->head = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->previous = entry->previous;
  } else {
    queue->tail = entry->previous;
  }
  entry->next = nullptr;
  entry->previous = nullptr;
  queue->count--;
  // Wraps from 65535 to 0 like the sequence numbers.
  queue->nextSequence++;
  ReorderQueueFindOldest(queue);
  // The entry is unlinked and cleared; the buffer belongs to the caller again.
  return entry->packet;
}

void ReorderQueueFreeAll(ReorderQueue* queue) {
  ReorderQueueEntry* entry = queue->head;
  while (entry != nullptr) {
    ReorderQueueEntry* next = entry->next;
    // `next` was read before the free because the entry may lie inside the freed buffer.
    free(entry->packet);
    entry = next;
  }
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->count = 0;
  // `expecting` and nextSequence are left as they were.
  queue->oldestArrival = REORDER_QUEUE_NO_ARRIVAL;
}

int RtpSequenceTrackerAdvance(RtpSequenceTracker* tracker, uint16_t sequence, uint16_t* expected) {
  int gap = 0;
  // The first delivery never reports a gap.
  if (tracker->hasLast) {
    uint16_t successor = static_cast<uint16_t>(tracker->last + 1);
    if (successor != sequence) {
      gap = 1;
      // Example: last 65535 and sequence 1 give successor 0, so a gap is reported with 0 expected.
      if (expected != nullptr) *expected = successor;
    }
  }
  tracker->hasLast = 1;
  tracker->last = sequence;
  return gap;
}
