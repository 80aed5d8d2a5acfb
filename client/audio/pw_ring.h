// PwRing: a fixed ring of 1000 slots shared by exactly one writer thread and one reader
// thread without a lock. Only the writer moves writeIndex and only the reader moves readIndex;
// whether a slot may be filled or taken is decided from the two indexes alone. A slot is
// filled whole before writeIndex publishes it, and read whole before readIndex frees it; the
// index stores are releases and the other side's loads acquires. `count` is kept by atomic
// increments and decrements and serves only to decide whether to wait.
//
// The audio path has two (audio_rings.h).
#pragma once

#include <windows.h>
#include <stdint.h>

enum {
  PW_RING_SLOTS = 1000,      // at most PW_RING_SLOTS - 1 are filled at once
  PW_RING_SLOT_BYTES = 1024,
};

struct PwRingSlot {
  uint32_t length;  // valid bytes in data
  uint8_t data[PW_RING_SLOT_BYTES];
  uint32_t tag;     // the packet ring: the RTP sequence number; the PCM ring: the packet's
};

struct PwRing {
  int32_t capacity;  // PW_RING_SLOTS after ResetPwRing; the index arithmetic never reads it
  volatile LONG count;
  PwRingSlot slots[PW_RING_SLOTS];
  volatile LONG readIndex;   // the oldest filled slot
  volatile LONG writeIndex;  // the next slot to fill
};

// Empties the ring. Only while neither side uses it: a reset beside a running writer could
// publish a slot twice or lose one. A zeroed ring is already empty.
void ResetPwRing(PwRing* ring);

// Reader: the filled slots as `count` says; a hint for waiting, the indexes decide.
int GetPwRingCount(const PwRing* ring);

// Writer: copies `length` bytes into the next slot and publishes it. -1, changing nothing,
// when the ring is full or the length does not fit a slot (negative or above
// PW_RING_SLOT_BYTES); 0 otherwise. `data` may be null only with length 0.
int PutPwRingBuffer(PwRing* ring, const void* data, int length, uint32_t tag);

// Writer: the next slot to fill in place (set its length before committing), or null when
// the ring is full.
PwRingSlot* GetPwRingUnuseBuffer(PwRing* ring);
// Writer: publishes the slot GetPwRingUnuseBuffer gave; nothing when the ring is full.
void CommitPwRingBuffer(PwRing* ring);

// Reader: the oldest filled slot, or null when the ring is empty by its indexes.
PwRingSlot* GetPwRingBuffer(PwRing* ring);
// Reader: frees the slot GetPwRingBuffer gave, once its data has been used; nothing when
// the ring is empty.
void ReleasePwRingBuffer(PwRing* ring);
