/*
 * The single-writer, single-reader ring. The writer either copies into the next slot
 * (PutPwRingBuffer) or fills it in place (GetPwRingUnuseBuffer, then CommitPwRingBuffer). The
 * reader takes the oldest slot with GetPwRingBuffer and frees it with ReleasePwRingBuffer. One
 * slot always stays empty, so equal indexes mean empty.
 */
#include "pw_ring.h"

#include <string.h>

namespace {

// Wraps at PW_RING_SLOTS: 998 gives 999, and 999 gives 0.
LONG NextIndex(LONG index) { return index + 1 == PW_RING_SLOTS ? 0 : index + 1; }

// The side that owns an index reads it plainly; the other side's index is read with acquire,
// so that what it published (or freed) is seen before the slot is touched.
LONG LoadAcquire(const volatile LONG* index) { return __atomic_load_n(index, __ATOMIC_ACQUIRE); }
void StoreRelease(volatile LONG* index, LONG value) {
  __atomic_store_n(index, value, __ATOMIC_RELEASE);
}

// With readIndex 0 and writeIndex 999, the next index is 0, so 999 filled slots already count as
// full.
bool Full(PwRing* ring) {
  return NextIndex(ring->writeIndex) == LoadAcquire(&ring->readIndex);
}

// writeIndex moves only after the slot's bytes, length and tag are written. `count` follows and
// may briefly lag the indexes.
void Publish(PwRing* ring) {
  StoreRelease(&ring->writeIndex, NextIndex(ring->writeIndex));
  InterlockedIncrement(&ring->count);
}

}  // namespace

void ResetPwRing(PwRing* ring) {
  ring->capacity = PW_RING_SLOTS;
  ring->count = 0;
  ring->readIndex = 0;
  ring->writeIndex = 0;
}

int GetPwRingCount(const PwRing* ring) { return ring->count; }

int PutPwRingBuffer(PwRing* ring, const void* data, int length, uint32_t tag) {
  if (length < 0 || length > PW_RING_SLOT_BYTES || (data == nullptr && length > 0)) return -1;
  if (Full(ring)) return -1;
  PwRingSlot* slot = &ring->slots[ring->writeIndex];
  if (length > 0) memcpy(slot->data, data, static_cast<size_t>(length));
  slot->length = static_cast<uint32_t>(length);
  slot->tag = tag;
  Publish(ring);
  return 0;
}

PwRingSlot* GetPwRingUnuseBuffer(PwRing* ring) {
  if (Full(ring)) return nullptr;
  return &ring->slots[ring->writeIndex];
}

void CommitPwRingBuffer(PwRing* ring) {
  if (Full(ring)) return;
  Publish(ring);
}

PwRingSlot* GetPwRingBuffer(PwRing* ring) {
  if (ring->readIndex == LoadAcquire(&ring->writeIndex)) return nullptr;
  return &ring->slots[ring->readIndex];
}

void ReleasePwRingBuffer(PwRing* ring) {
  if (ring->readIndex == LoadAcquire(&ring->writeIndex)) return;
  StoreRelease(&ring->readIndex, NextIndex(ring->readIndex));
  InterlockedDecrement(&ring->count);
}
