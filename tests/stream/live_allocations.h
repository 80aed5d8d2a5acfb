// Live-allocation count of the media streams' blocks: the receive buffers (through
// g_receiveBufferMemory; they are released with free(), which the live_blocks library sees)
// and the depacketizer's fragments and units (through its memory table). A test ends with none
// live and no release of a block that was not live.
#pragma once

enum LiveBlockKind {
  LIVE_RECEIVE_BUFFER = 0,
  LIVE_DEPACKETIZER_BLOCK = 1,
};

// Points both seams at the counters and forgets earlier counts.
void UseCountingAllocators();
// Puts the default allocators back.
void UseDefaultAllocators();

long LiveBlocks(LiveBlockKind kind);
// Depacketizer releases of blocks it did not hand out, or twice.
long BadReleases();
// The next receive-buffer allocation fails (once).
void RefuseNextReceiveBuffer();
