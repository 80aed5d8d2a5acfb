/*
 * Swaps the receive-buffer and depacketizer allocators for versions that record each block with
 * live_blocks, so tests can count blocks still live and releases of blocks never handed out.
 * Receive buffers are tracked only on allocation; their release goes through free().
 */
#include "live_allocations.h"

#include <windows.h>

#include <stdlib.h>

#include "depacketizer.h"
#include "live_blocks.h"
#include "receive_buffers.h"

// The unwrapped free, bypassing the free() that live_blocks watches, since the block has already
// been forgotten before it is released.
extern "C" void __real_free(void* block);

namespace {

volatile LONG g_badReleases;
volatile LONG g_refuseNextReceiveBuffer;

void* CountingReceiveBuffer(size_t size) {
  // Reads and clears the flag in one step, so exactly one allocation is refused.
  if (InterlockedExchange(&g_refuseNextReceiveBuffer, 0) != 0) return nullptr;
  void* block = malloc(size);
  TrackLiveBlock(block, LIVE_RECEIVE_BUFFER);
  return block;
}

void* CountingDepacketizerAllocate(size_t size) {
  void* block = malloc(size);
  TrackLiveBlock(block, LIVE_DEPACKETIZER_BLOCK);
  return block;
}

void CountingDepacketizerRelease(void* block) {
  if (block == nullptr) return;
  if (!ForgetLiveBlock(block)) {
    // Kept rather than freed: a double free shows as a count, not as a corrupted heap.
    InterlockedIncrement(&g_badReleases);
    return;
  }
  __real_free(block);
}

}  // namespace

void UseCountingAllocators() {
  ForgetAllLiveBlocks();
  g_badReleases = 0;
  g_refuseNextReceiveBuffer = 0;
  g_receiveBufferMemory.allocate = CountingReceiveBuffer;
  g_depacketizerMemory.allocate = CountingDepacketizerAllocate;
  g_depacketizerMemory.release = CountingDepacketizerRelease;
}

void UseDefaultAllocators() {
  g_receiveBufferMemory = kDefaultReceiveBufferMemory;
  g_depacketizerMemory = kDefaultDepacketizerMemory;
}

long LiveBlocks(LiveBlockKind kind) { return LiveBlockCount(kind); }

long BadReleases() { return g_badReleases; }

void RefuseNextReceiveBuffer() { InterlockedExchange(&g_refuseNextReceiveBuffer, 1); }
