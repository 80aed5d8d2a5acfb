#include "fragment_pool.h"

#include <stdint.h>

namespace {

// In front of the caller's bytes of every block. While the block is cached, `link` chains it
// in the pool's lists; `origin` says what a release must do with it.
struct BlockHeader {
  SLIST_ENTRY link;
  uint32_t origin;
};
static_assert(sizeof(BlockHeader) % MEMORY_ALLOCATION_ALIGNMENT == 0,
              "the caller's bytes must keep the heap's alignment");

// Unlikely values, so that a pointer the pool never handed out is seldom taken for a block.
const uint32_t kOriginCached = 0x4C4F4F50;  // in the cache: a second release is a double free
const uint32_t kOriginPooled = 0x4B4F4F50;  // live, goes back to the cache
const uint32_t kOriginHeap = 0x50414548;    // live, goes back to the heap
const uint32_t kOriginFreed = 0x44454546;   // handed back to the heap

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }
BlockHeader* HeaderOf(PSLIST_ENTRY link) { return reinterpret_cast<BlockHeader*>(link); }

void* Hand(BlockHeader* header, uint32_t origin) {
  header->origin = origin;
  return header + 1;
}

bool Aligned(const void* block) {
  return reinterpret_cast<uintptr_t>(block) % MEMORY_ALLOCATION_ALIGNMENT == 0;
}

void ReleaseToHeap(FragmentPool* pool, BlockHeader* header) {
  header->origin = kOriginFreed;
  pool->heap.release(header);
}

// The cache was empty: a new block of the full size while the pool may grow, else one of the
// size asked for that will go back to the heap.
void* AllocateNewBlock(FragmentPool* pool, size_t size) {
  if (pool->pooledBlocks < pool->maxBlocks) {
    BlockHeader* header =
        static_cast<BlockHeader*>(pool->heap.allocate(sizeof(BlockHeader) + pool->blockCapacity));
    if (header == nullptr) {
      return nullptr;
    }
    // A misaligned block could not be linked safely; it serves this once and goes back.
    if (!Aligned(header)) {
      return Hand(header, kOriginHeap);
    }
    pool->pooledBlocks++;
    return Hand(header, kOriginPooled);
  }
  BlockHeader* header = static_cast<BlockHeader*>(pool->heap.allocate(sizeof(BlockHeader) + size));
  return header != nullptr ? Hand(header, kOriginHeap) : nullptr;
}

LONG ReleaseChainToHeap(FragmentPool* pool, PSLIST_ENTRY link) {
  LONG count = 0;
  while (link != nullptr) {
    PSLIST_ENTRY next = link->Next;
    ReleaseToHeap(pool, HeaderOf(link));
    count++;
    link = next;
  }
  return count;
}

}  // namespace

void* FragmentPoolAllocate(FragmentPool* pool, size_t size) {
  if (size > pool->blockCapacity) {
    if (size > SIZE_MAX - sizeof(BlockHeader)) {
      return nullptr;
    }
    BlockHeader* header =
        static_cast<BlockHeader*>(pool->heap.allocate(sizeof(BlockHeader) + size));
    return header != nullptr ? Hand(header, kOriginHeap) : nullptr;
  }
  if (pool->spare == nullptr) {
    pool->spare = InterlockedFlushSList(&pool->released);
    if (pool->spare == nullptr) {
      return AllocateNewBlock(pool, size);
    }
  }
  PSLIST_ENTRY link = pool->spare;
  pool->spare = link->Next;
  return Hand(HeaderOf(link), kOriginPooled);
}

void FragmentPoolRelease(FragmentPool* pool, void* block) {
  if (block == nullptr) {
    return;
  }
  BlockHeader* header = HeaderOf(block);
  switch (header->origin) {
    case kOriginPooled:
      // Never more than maxBlocks of these exist, so the cache needs no count of its own.
      header->origin = kOriginCached;
      InterlockedPushEntrySList(&pool->released, &header->link);
      return;
    case kOriginHeap:
      ReleaseToHeap(pool, header);
      return;
    default:
      InterlockedIncrement(&pool->foreignReleases);
      return;
  }
}

void FragmentPoolDrain(FragmentPool* pool) {
  LONG freed = ReleaseChainToHeap(pool, pool->spare);
  pool->spare = nullptr;
  freed += ReleaseChainToHeap(pool, InterlockedFlushSList(&pool->released));
  pool->pooledBlocks -= freed;
}
