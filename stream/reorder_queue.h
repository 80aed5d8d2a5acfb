// Puts the audio stream's RTP packets back into sequence order. A packet that is next in
// sequence passes straight through, an early one is held until the gap before it fills, late
// ones and duplicates are rejected. A gap is given up once the oldest held packet has waited
// longer than the time limit or the count limit is reached; the queue then moves on to the
// earliest held packet. Used by the audio receive thread alone, without a lock. Nothing is
// allocated: every packet buffer carries its own ReorderQueueEntry.
#pragma once

#include <stdint.h>

enum {
  REORDER_QUEUE_MAX_SIZE = 16,
  REORDER_QUEUE_MAX_QUEUE_TIME_MS = 40,
};

enum {
  RTPQ_RET_PASS = 0,      // deliver this packet now; the queue does not hold it
  RTPQ_RET_HELD = 1,      // the queue owns the buffer; nothing is ready
  RTPQ_RET_READY = 2,     // the queue owns the buffer; take packets until none is left
  RTPQ_RET_REJECTED = 3,  // the caller keeps the buffer and may reuse it
};

// Lives inside the packet buffer. Belongs to the queue from a result 1 or 2 until
// ReorderQueueTakePacket returns the packet.
struct ReorderQueueEntry {
  uint8_t* packet;       // start of the buffer: the RTP header; free() releases the buffer
  uint64_t arrivalTime;  // milliseconds of the queue's clock when the packet was held
  ReorderQueueEntry* next;
  ReorderQueueEntry* previous;
};

// Millisecond tick count; tests inject their own.
typedef uint64_t (*ReorderQueueClock)(void);

const uint64_t REORDER_QUEUE_NO_ARRIVAL = ~static_cast<uint64_t>(0);

struct ReorderQueue {
  int maxSize;          // at most this many packets are held
  int maxQueueTimeMs;
  ReorderQueueEntry* head;  // held packets in insertion order
  ReorderQueueEntry* tail;
  int count;
  int expecting;            // 0 until the first packet: then any sequence number passes
  uint16_t nextSequence;    // meaningful while `expecting` is set
  uint64_t oldestArrival;   // REORDER_QUEUE_NO_ARRIVAL while nothing is held
  ReorderQueueClock now;
};

// The audio stream's one queue.
extern ReorderQueue g_reorderQueue;

// Empties the record with the standard limits and expects nothing yet. `now` null means the
// system's tick count. Call ReorderQueueFreeAll first on a queue that may hold packets.
void ReorderQueueInit(ReorderQueue* queue, ReorderQueueClock now);

// Adds one datagram of `length` bytes whose sequence number is already in host order. Order
// is serial: a number up to half the 16-bit range ahead of the expected one is early, one
// behind it is late, so the order holds across the wrap from 65535 to 0. The limits are tested
// on every arrival, before the packet itself may be rejected; when they let the queue move on
// while this packet is rejected, packets may be ready although the result is 3.
int ReorderQueueAddPacket(ReorderQueue* queue, uint8_t* packet, int length,
                          ReorderQueueEntry* entry);

// The held packet that is next in sequence, unlinked, or null. Safe to call after any result;
// after a result 2 the caller calls it until it returns null.
uint8_t* ReorderQueueTakePacket(ReorderQueue* queue);

// Frees the buffer of every held packet; the queue holds nothing afterwards.
void ReorderQueueFreeAll(ReorderQueue* queue);

// The consumer's check for packets lost before the one being delivered. Unlike a sequence
// number, which may be any value including 0, "nothing delivered yet" is a flag of its own.
struct RtpSequenceTracker {
  int hasLast;
  uint16_t last;
};

// Records `sequence` as delivered; 1 when it is not the successor of the last one delivered
// (packets are missing before it), with the number that was expected in `expected`.
int RtpSequenceTrackerAdvance(RtpSequenceTracker* tracker, uint16_t sequence, uint16_t* expected);
