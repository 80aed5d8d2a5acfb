/*
 * Keeps a fixed hash table of live block addresses, each tagged with a kind, and a live count per
 * kind, all under one SRW lock. TrackLiveBlock adds or retags an address, ForgetLiveBlock removes
 * one and reports its kind, and the wrapped free forgets each block before passing it on. Once the
 * table is at its limit, further blocks are only counted as untracked.
 */
#include "live_blocks.h"

#include <windows.h>

#include <stdint.h>

extern "C" void __real_free(void* block);

namespace {

// Open addressing with linear probing and backward-shift deletion, so that no tombstones pile
// up. Filled to at most three quarters, so that every probe ends.
const uint32_t kSlots = 1 << 17;
const uint32_t kMask = kSlots - 1;
// 98304 of the 131072 slots.
const long kMostTracked = kSlots / 4 * 3;

SRWLOCK g_lock = SRWLOCK_INIT;
void* g_blocks[kSlots];
uint8_t g_kinds[kSlots];
long g_live[LIVE_BLOCK_KINDS];
long g_tracked;
long g_untracked;
bool (*volatile g_intercept)(void* block) = nullptr;
volatile bool g_countingHeap = false;

uint32_t SlotOf(void* block) {
  uintptr_t value = reinterpret_cast<uintptr_t>(block);
  // Multiplies the address without its low three bits by a large odd constant and keeps the low 17
  // bits as the home slot.
  return static_cast<uint32_t>((value >> 3) * 2654435761u) & kMask;
}

}  // namespace

void TrackLiveBlock(void* block, int kind) {
  if (block == nullptr || kind < 0 || kind >= LIVE_BLOCK_KINDS) return;
  AcquireSRWLockExclusive(&g_lock);
  // Past the limit a block is neither stored nor counted live, only added to g_untracked.
  if (g_tracked >= kMostTracked) {
    g_untracked++;
  } else {
    uint32_t i = SlotOf(block);
    while (g_blocks[i] != nullptr && g_blocks[i] != block) i = (i + 1) & kMask;
    if (g_blocks[i] == nullptr) {
      g_blocks[i] = block;
      g_tracked++;
    } else {
      // The heap handed out a block that is still counted: it was freed behind our back.
      g_live[g_kinds[i]]--;
    }
    g_kinds[i] = static_cast<uint8_t>(kind);
    g_live[kind]++;
  }
  ReleaseSRWLockExclusive(&g_lock);
}

bool ForgetLiveBlock(void* block, int* kind) {
  if (block == nullptr) return false;
  bool found = false;
  AcquireSRWLockExclusive(&g_lock);
  uint32_t hole = SlotOf(block);
  while (g_blocks[hole] != nullptr && g_blocks[hole] != block) hole = (hole + 1) & kMask;
  if (g_blocks[hole] == block) {
    found = true;
    if (kind != nullptr) *kind = g_kinds[hole];
    g_live[g_kinds[hole]]--;
    g_tracked--;
    // Pull back every later entry of the run whose home lies at or before the hole.
    for (uint32_t j = (hole + 1) & kMask; g_blocks[j] != nullptr; j = (j + 1) & kMask) {
      uint32_t home = SlotOf(g_blocks[j]);
      // Worked case: with the hole at 10, an entry at 12 whose home is 9 has distance 3 ≥ 2 and
      // moves to 10; one whose home is 11 has 1 < 2 and stays. The masks keep this right across
      // the table's wrap.
      if (((j - home) & kMask) >= ((j - hole) & kMask)) {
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

void ForgetAllLiveBlocks() {
  AcquireSRWLockExclusive(&g_lock);
  // g_kinds is left as it is, since a kind is only read where its address slot is set.
  for (uint32_t i = 0; i < kSlots; i++) g_blocks[i] = nullptr;
  for (long& live : g_live) live = 0;
  g_tracked = 0;
  g_untracked = 0;
  ReleaseSRWLockExclusive(&g_lock);
}

long LiveBlockCount(int kind) {
  if (kind < 0 || kind >= LIVE_BLOCK_KINDS) return 0;
  AcquireSRWLockShared(&g_lock);
  long live = g_live[kind];
  ReleaseSRWLockShared(&g_lock);
  return live;
}

long UntrackedBlocks() {
  AcquireSRWLockShared(&g_lock);
  long untracked = g_untracked;
  ReleaseSRWLockShared(&g_lock);
  return untracked;
}

void SetFreeInterceptor(bool (*intercept)(void* block)) { g_intercept = intercept; }

void CountHeapBlocks(bool on) { g_countingHeap = on; }

bool CountingHeapBlocks() { return g_countingHeap; }

extern "C" void __wrap_free(void* block) {
  if (block == nullptr) return;
  // Forgotten whether or not counting is on, so a block tracked earlier does not stay counted once
  // freed.
  ForgetLiveBlock(block);
  // The interceptor is read once, so the check and the call use the same function; returning true
  // keeps the block from the real free.
  bool (*intercept)(void*) = g_intercept;
  if (intercept != nullptr && intercept(block)) return;
  __real_free(block);
}
