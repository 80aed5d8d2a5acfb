// The live heap blocks of a test program, counted by kind: blocks are tracked when the code
// under test allocates them (through its own seams, or through malloc for programs that count
// the heap) and forgotten when they are freed. The program is linked with -Wl,--wrap=free (the
// live_blocks library does that), so every free() passes through here, whoever makes it.
//
// The table allocates nothing itself: it is consulted from inside free() and malloc(), where a
// table that allocated would recurse.
#pragma once

enum {
  LIVE_BLOCK_KINDS = 4,
  // Every block of malloc, calloc and realloc while heap counting is on (heap_blocks.cpp).
  LIVE_HEAP_BLOCK = 3,
};

// Starts counting `block` as a live block of `kind`. Past the table's room it is not tracked
// and counted as untracked instead.
void TrackLiveBlock(void* block, int kind);
// Forgets a live block; true (and its kind) when it was one.
bool ForgetLiveBlock(void* block, int* kind = nullptr);
// Forgets every block and every count.
void ForgetAllLiveBlocks();
long LiveBlockCount(int kind);
long UntrackedBlocks();

// Blocks that free() must not hand to the heap, because they did not come from it (a test's
// guarded buffers): `intercept` takes the ones it knows and answers true. Null: none.
void SetFreeInterceptor(bool (*intercept)(void* block));

// Counts the blocks of malloc, calloc and realloc while on; only in programs linked with the
// heap_blocks library, which wraps those three (elsewhere nothing is counted).
void CountHeapBlocks(bool on);
bool CountingHeapBlocks();
