// malloc, calloc and realloc as the code under test calls them, counted as live blocks while
// heap counting is on. Linked with --wrap for the three (the heap_blocks library does that);
// free() is live_blocks.cpp's.
#include <stddef.h>

#include "live_blocks.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __real_realloc(void* block, size_t size);

extern "C" void* __wrap_malloc(size_t size) {
  void* block = __real_malloc(size);
  if (CountingHeapBlocks()) TrackLiveBlock(block, LIVE_HEAP_BLOCK);
  return block;
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  void* block = __real_calloc(count, size);
  if (CountingHeapBlocks()) TrackLiveBlock(block, LIVE_HEAP_BLOCK);
  return block;
}

extern "C" void* __wrap_realloc(void* block, size_t size) {
  int kind = -1;
  bool wasLive = ForgetLiveBlock(block, &kind);
  void* moved = __real_realloc(block, size);
  if (moved == nullptr) {
    // Refused: the old block stands (a size of 0 freed it).
    if (wasLive && size != 0) TrackLiveBlock(block, kind);
    return nullptr;
  }
  if (wasLive) {
    TrackLiveBlock(moved, kind);
  } else if (CountingHeapBlocks()) {
    TrackLiveBlock(moved, LIVE_HEAP_BLOCK);
  }
  return moved;
}
