/*
 * Builds buffers that end exactly where a reserved, never committed page begins: one reservation
 * per GuardedBytes, or one shared reservation of equal slots for GuardedArena. Each region is
 * reserved whole as no-access, and only the part in front of the guard is committed read-write;
 * failure of either step aborts the process. The arena keeps a stack of free slot indexes and a
 * taken flag per slot under an SRW lock, while address lookups take no lock because they read only
 * what the constructor fixed.
 */
#include "guarded_bytes.h"

#include <stdlib.h>
#include <string.h>

namespace {

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// Rounds up to a multiple of unit: 5000 bytes with 4096-byte pages gives 8192.
size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

GuardedBytes::GuardedBytes(size_t size) : size_(size) {
  const size_t page = PageSize();
  // A size of 0 still commits one page, so the reservation is never only the guard.
  const size_t committed = RoundUp(size > 0 ? size : 1, page);
  // The guard page is reserved and never committed: touching it faults.
  base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, committed + page, MEM_RESERVE, PAGE_NOACCESS));
  if (base_ == nullptr) abort();
  if (VirtualAlloc(base_, committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) abort();
  // The data ends at the guard's first byte; for size 0 it points at that byte and must not be
  // touched.
  data_ = base_ + committed - size;
}

GuardedBytes::GuardedBytes(const void* bytes, size_t size) : GuardedBytes(size) {
  if (size > 0) memcpy(data_, bytes, size);
}

// MEM_RELEASE frees the whole reservation, committed pages and guard together.
GuardedBytes::~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }

GuardedArena::GuardedArena(size_t capacity, size_t slots) : capacity_(capacity), slots_(slots) {
  const size_t page = PageSize();
  committed_ = RoundUp(capacity > 0 ? capacity : 1, page);
  capacity_ = committed_;
  // With 4096-byte pages and capacity 5000, committed_ is 8192 and stride_ 12288, so slot 2 starts
  // at offset 24576 and its guard at 32768.
  stride_ = committed_ + page;
  base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, stride_ * slots_, MEM_RESERVE, PAGE_NOACCESS));
  if (base_ == nullptr) abort();
  for (size_t i = 0; i < slots_; i++) {
    if (VirtualAlloc(base_ + i * stride_, committed_, MEM_COMMIT, PAGE_READWRITE) == nullptr) abort();
  }
  free_ = static_cast<size_t*>(calloc(slots_, sizeof(size_t)));
  taken_ = static_cast<uint8_t*>(calloc(slots_, 1));
  if (free_ == nullptr || taken_ == nullptr) abort();
  // Taken in order from the first slot.
  for (size_t i = 0; i < slots_; i++) free_[i] = slots_ - 1 - i;
  freeCount_ = slots_;
}

GuardedArena::~GuardedArena() {
  VirtualFree(base_, 0, MEM_RELEASE);
  free(free_);
  free(taken_);
}

uint8_t* GuardedArena::Take(size_t size) {
  if (size > capacity_) return nullptr;
  AcquireSRWLockExclusive(&lock_);
  uint8_t* buffer = nullptr;
  if (freeCount_ > 0) {
    size_t slot = free_[--freeCount_];
    taken_[slot] = 1;
    // Take(100) from slot 2 in that layout returns offset 32668, whose last byte lies just before
    // the guard.
    buffer = base_ + slot * stride_ + committed_ - size;
  }
  ReleaseSRWLockExclusive(&lock_);
  return buffer;
}

size_t GuardedArena::SlotIndex(const void* address) const {
  const uint8_t* at = static_cast<const uint8_t*>(address);
  if (at < base_ || at >= base_ + stride_ * slots_) return slots_;
  size_t slot = static_cast<size_t>(at - base_) / stride_;
  // The guard belongs to no slot, except its first byte, where an empty buffer lies.
  if (static_cast<size_t>(at - base_) % stride_ > committed_) return slots_;
  return slot;
}

uint8_t* GuardedArena::SlotStart(const void* buffer) const {
  size_t slot = SlotIndex(buffer);
  return slot < slots_ ? base_ + slot * stride_ : nullptr;
}

bool GuardedArena::Owns(const void* address) const { return SlotIndex(address) < slots_; }

bool GuardedArena::Give(const void* address) {
  size_t slot = SlotIndex(address);
  if (slot >= slots_) return false;
  AcquireSRWLockExclusive(&lock_);
  // The taken flag keeps a second Give of the same slot from pushing it twice, which would let
  // Take hand it to two callers.
  bool given = taken_[slot] != 0;
  if (given) {
    taken_[slot] = 0;
    free_[freeCount_++] = slot;
  }
  ReleaseSRWLockExclusive(&lock_);
  return given;
}

size_t GuardedArena::Taken() const {
  AcquireSRWLockShared(&lock_);
  size_t taken = slots_ - freeCount_;
  ReleaseSRWLockShared(&lock_);
  return taken;
}

void GuardedArena::GiveAll() {
  AcquireSRWLockExclusive(&lock_);
  for (size_t i = 0; i < slots_; i++) {
    taken_[i] = 0;
    free_[i] = slots_ - 1 - i;
  }
  freeCount_ = slots_;
  ReleaseSRWLockExclusive(&lock_);
}
