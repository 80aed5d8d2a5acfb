#include "live_allocations.h"

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>

#include "depacketizer.h"
#include "receive_buffers.h"

extern "C" void __real_free(void* block);

namespace {

// An open-addressing set of live blocks that allocates nothing itself: it is consulted from
// inside free(), where a set that allocated would recurse.
// Linear probing with backward-shift deletion, so that no tombstones pile up.
const uint32_t kSlots = 1 << 16;
const uint32_t kMask = kSlots - 1;

SRWLOCK g_lock = SRWLOCK_INIT;
void* g_blocks[kSlots];
uint8_t g_kinds[kSlots];
long g_live[2];
long g_badReleases;
volatile LONG g_refuseNextReceiveBuffer;

uint32_t SlotOf(void* block) {
  uintptr_t value = reinterpret_cast<uintptr_t>(block);
  return static_cast<uint32_t>((value >> 3) * 2654435761u) & (kSlots - 1);
}

void Insert(void* block, LiveBlockKind kind) {
  AcquireSRWLockExclusive(&g_lock);
  for (uint32_t i = SlotOf(block);; i = (i + 1) & kMask) {
    if (g_blocks[i] == nullptr) {
      g_blocks[i] = block;
      g_kinds[i] = static_cast<uint8_t>(kind);
      g_live[kind]++;
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
}

// True when the block was live (and is no more).
bool Remove(void* block) {
  bool found = false;
  AcquireSRWLockExclusive(&g_lock);
  uint32_t hole = SlotOf(block);
  while (g_blocks[hole] != nullptr && g_blocks[hole] != block) hole = (hole + 1) & kMask;
  if (g_blocks[hole] == block) {
    found = true;
    g_live[g_kinds[hole]]--;
    // Pull back every later entry of the run whose home lies at or before the hole.
    for (uint32_t j = (hole + 1) & kMask; g_blocks[j] != nullptr; j = (j + 1) & kMask) {
      uint32_t home = SlotOf(g_blocks[j]);
      bool movable = ((j - home) & kMask) >= ((j - hole) & kMask);
      if (movable) {
        g_blocks[hole] = g_blocks[j];
        g_kinds[hole] = g_kinds[j];
        hole = j;
      }
    }
    g_blocks[hole] = nullptr;
  }
  ReleaseSRWLockExclusive(&g_lock);
  return found;
}

void* CountingReceiveBuffer(size_t size) {
  if (InterlockedExchange(&g_refuseNextReceiveBuffer, 0) != 0) return nullptr;
  void* block = malloc(size);
  if (block != nullptr) Insert(block, LIVE_RECEIVE_BUFFER);
  return block;
}

void* CountingDepacketizerAllocate(size_t size) {
  void* block = malloc(size);
  if (block != nullptr) Insert(block, LIVE_DEPACKETIZER_BLOCK);
  return block;
}

void CountingDepacketizerRelease(void* block) {
  if (block == nullptr) return;
  if (!Remove(block)) {
    // Kept rather than freed: a double free shows as a count, not as a corrupted heap.
    AcquireSRWLockExclusive(&g_lock);
    g_badReleases++;
    ReleaseSRWLockExclusive(&g_lock);
    return;
  }
  __real_free(block);
}

}  // namespace

extern "C" void __wrap_free(void* block) {
  if (block != nullptr) Remove(block);
  __real_free(block);
}

void UseCountingAllocators() {
  AcquireSRWLockExclusive(&g_lock);
  for (uint32_t i = 0; i < kSlots; i++) g_blocks[i] = nullptr;
  g_live[0] = g_live[1] = 0;
  g_badReleases = 0;
  ReleaseSRWLockExclusive(&g_lock);
  g_refuseNextReceiveBuffer = 0;
  g_receiveBufferMemory.allocate = CountingReceiveBuffer;
  g_depacketizerMemory.allocate = CountingDepacketizerAllocate;
  g_depacketizerMemory.release = CountingDepacketizerRelease;
}

void UseDefaultAllocators() {
  g_receiveBufferMemory = kDefaultReceiveBufferMemory;
  g_depacketizerMemory = kDefaultDepacketizerMemory;
}

long LiveBlocks(LiveBlockKind kind) {
  AcquireSRWLockExclusive(&g_lock);
  long live = g_live[kind];
  ReleaseSRWLockExclusive(&g_lock);
  return live;
}

long BadReleases() {
  AcquireSRWLockExclusive(&g_lock);
  long bad = g_badReleases;
  ReleaseSRWLockExclusive(&g_lock);
  return bad;
}

void RefuseNextReceiveBuffer() {
  InterlockedExchange(&g_refuseNextReceiveBuffer, 1);
}
