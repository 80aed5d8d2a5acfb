// Where the media streams' receive threads get their datagram buffers. Whoever ends up holding
// a buffer releases it with free() (the frame queue, the reorder queue and the blocking queue
// all do), so the allocator must hand out malloc's blocks. Tests swap it to count live buffers
// or to refuse one.
#pragma once

#include <stddef.h>

struct ReceiveBufferMemory {
  void* (*allocate)(size_t size);
};
extern ReceiveBufferMemory g_receiveBufferMemory;
extern const ReceiveBufferMemory kDefaultReceiveBufferMemory;
