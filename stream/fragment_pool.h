// A bounded cache of fixed-size heap blocks, so that the per-packet allocations of the video
// path cost a lock-free pop and push instead of a trip through the heap. Blocks of at most
// `blockCapacity` bytes come from the cache (or from the heap, at that full size, when it is
// empty) and go back to it when released; larger blocks come from the heap and go straight
// back. Every block carries a small header in front of the caller's bytes that records where
// it came from, so one release function serves both kinds.
//
// Threads: any number of threads may release at the same time, lock-free. Allocation belongs to
// one thread at a time (the video receive thread), and so does FragmentPoolDrain.
#pragma once

#include <windows.h>

#include <stddef.h>

// Where the pool's blocks come from and go back to (malloc and free for the depacketizer;
// tests count through their own). Blocks must be aligned to MEMORY_ALLOCATION_ALIGNMENT, as
// malloc's are; one that is not is never cached.
struct FragmentPoolHeap {
  void* (*allocate)(size_t size);
  void (*release)(void* block);
};

struct FragmentPool {
  // Blocks given back by any thread, linked through their headers. All zero is a valid empty
  // list.
  alignas(MEMORY_ALLOCATION_ALIGNMENT) SLIST_HEADER released;
  // The allocating side's own stock, taken from `released` all at once when it runs dry, so
  // that most allocations need no interlocked operation.
  PSLIST_ENTRY spare;
  // Blocks of the full block size in existence, live or cached; the allocating side's alone.
  // Beyond `maxBlocks` a request is served from the heap and goes back to it, so no more than
  // `maxBlocks` blocks are ever cached.
  LONG pooledBlocks;
  LONG maxBlocks;
  size_t blockCapacity;  // bytes a cached block holds for its user
  FragmentPoolHeap heap;
  // Releases of blocks that were not live blocks of a pool (double frees, foreign pointers):
  // kept and counted rather than passed to the heap.
  volatile LONG foreignReleases;
};

// An empty pool, for a static pool that must be usable before any code runs.
#define FRAGMENT_POOL_INITIALIZER(capacity, maxPooledBlocks, heapAllocate, heapRelease) \
  { {}, nullptr, 0, (maxPooledBlocks), (capacity), {(heapAllocate), (heapRelease)}, 0 }

// `size` bytes aligned to MEMORY_ALLOCATION_ALIGNMENT, or null when the heap refuses.
void* FragmentPoolAllocate(FragmentPool* pool, size_t size);

// Takes back a block of FragmentPoolAllocate of the same pool (null is ignored).
void FragmentPoolRelease(FragmentPool* pool, void* block);

// Hands every cached block back to the heap; the pool stays usable, and blocks still live
// may be released into it afterwards (they are cached again until the next drain).
void FragmentPoolDrain(FragmentPool* pool);
