/*
 * Records, while tracking is on, each block that calloc returns in a fixed array of 1024 slots,
 * and clears a block's slot when free receives it. The calloc and free calls are routed here as
 * the __wrap_ functions, and the real allocator is reached through the __real_ ones. One slim lock
 * guards the flag, the array and the count.
 */
#include "packet_ledger.h"

#include <windows.h>

#include <stddef.h>

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void __real_free(void* block);

namespace {

const int kMostBlocks = 1024;
SRWLOCK g_lock = SRWLOCK_INIT;
bool g_tracking = false;
void* g_live[kMostBlocks];
int g_built = 0;

}  // namespace

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  if (block == nullptr) return block;
  AcquireSRWLockExclusive(&g_lock);
  // Once 1024 blocks are recorded, later blocks go unrecorded, so both counts stop at 1024.
  if (g_tracking && g_built < kMostBlocks) g_live[g_built++] = block;
  ReleaseSRWLockExclusive(&g_lock);
  return block;
}

extern "C" void __wrap_free(void* block) {
  if (block != nullptr) {
    AcquireSRWLockExclusive(&g_lock);
    for (int i = 0; i < g_built; i++) {
      // The scan covers every slot, so an address that calloc handed out again has all its slots
      // cleared.
      if (g_live[i] == block) g_live[i] = nullptr;
    }
    ReleaseSRWLockExclusive(&g_lock);
  }
  __real_free(block);
}

void TrackPacketFrees(bool on) {
  AcquireSRWLockExclusive(&g_lock);
  // Switching tracking off keeps the array and count, so they can still be read afterwards.
  if (on) g_built = 0;
  g_tracking = on;
  ReleaseSRWLockExclusive(&g_lock);
}

int PacketsBuilt() {
  AcquireSRWLockShared(&g_lock);
  int built = g_built;
  ReleaseSRWLockShared(&g_lock);
  return built;
}

int PacketsLive() {
  AcquireSRWLockShared(&g_lock);
  int live = 0;
  for (int i = 0; i < g_built; i++) live += g_live[i] != nullptr;
  ReleaseSRWLockShared(&g_lock);
  return live;
}
