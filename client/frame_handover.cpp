/*
 * Passes whole frames from one handing-over thread to the render thread through a single slot.
 * HandOverFrame joins a unit's fragments into the shared g_frameBuffer, growing it when needed,
 * marks the frame waiting and signals g_dxVideoEvent. TakeHandedOverFrame copies the waiting frame
 * into the caller's own padded buffer and clears the slot. g_frameLock guards the buffer and the
 * waiting state. While a frame waits, only a key frame may replace it; other frames are refused.
 * g_handOverStats counts each outcome.
 */
#include "frame_handover.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decode_unit.h"
#include "log_file.h"

unsigned char* g_frameBuffer = nullptr;
size_t g_frameBufferSize = 0;
SRWLOCK g_frameLock = SRWLOCK_INIT;
// Set once, atomically, by CreateDxVideoEvent.
HANDLE volatile g_dxVideoEvent = nullptr;
HandOverStats g_handOverStats = {};

// The waiting frame, under g_frameLock.
static size_t s_frameLength = 0;
static bool s_frameIsKey = false;
// True from a hand-over until the frame is taken or discarded.
static bool s_frameWaiting = false;

bool CreateDxVideoEvent(void) {
  if (g_dxVideoEvent != nullptr) return true;
  // Auto-reset and initially unsignaled: each SetEvent releases one wait, and a signal with no
  // waiter is kept until the next wait.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return false;
  // When two callers race, the one that loses closes its own handle and uses the winner's.
  if (InterlockedCompareExchangePointer(const_cast<PVOID*>(&g_dxVideoEvent), event, nullptr) !=
      nullptr) {
    CloseHandle(event);  // another caller was first
  }
  return true;
}

static uint64_t UnitLength(const DecodeUnit* unit) {
  uint64_t total = 0;
  // Summed in 64 bits, so the total is compared to the limit before it is narrowed to size_t.
  for (const NalFragment* f = unit->fragments; f != nullptr; f = f->next) total += f->length;
  return total;
}

static size_t GrownBufferSize(size_t needed) {
  // Worked: with a current size S and 3S needed, the size goes S, 2S, 4S. The cap at the limit
  // still covers the need, because larger units were refused above.
  size_t size = g_frameBufferSize != 0 ? g_frameBufferSize : FRAME_BUFFER_INITIAL_SIZE;
  while (size < needed) size *= 2;
  return size < FRAME_BUFFER_SIZE_LIMIT ? size : FRAME_BUFFER_SIZE_LIMIT;
}

HandOverResult HandOverFrame(const DecodeUnit* unit) {
  uint64_t length = UnitLength(unit);
  if (length > FRAME_BUFFER_SIZE_LIMIT) {
    OnLogMessage("frame %u of %llu bytes is over the frame buffer limit of %u bytes \n",
                 unit->frameNumber, static_cast<unsigned long long>(length),
                 static_cast<unsigned>(FRAME_BUFFER_SIZE_LIMIT));
    g_handOverStats.refusedOversized++;
    return HANDOVER_OVERSIZED;
  }
  bool key = unit->frameType == 1;

  // Only this thread replaces the buffer, so its size may be read without the lock; the new
  // buffer is made before the lock is taken and swapped in under it.
  unsigned char* grown = nullptr;
  size_t grownSize = 0;
  // The first hand-over always allocates, even for a zero-length unit.
  if (g_frameBuffer == nullptr || length > g_frameBufferSize) {
    grownSize = GrownBufferSize(static_cast<size_t>(length));
    grown = static_cast<unsigned char*>(malloc(grownSize));
    if (grown == nullptr) {
      OnLogMessage("no memory to grow the frame buffer to %u bytes \n",
                   static_cast<unsigned>(grownSize));
      g_handOverStats.refusedOversized++;
      return HANDOVER_OVERSIZED;
    }
  }

  unsigned char* old = nullptr;
  AcquireSRWLockExclusive(&g_frameLock);
  bool replacing = s_frameWaiting;
  // A waiting frame that has not yet been taken is replaced only by a key frame; the new buffer is
  // dropped and the old one stays.
  if (replacing && !key) {
    ReleaseSRWLockExclusive(&g_frameLock);
    free(grown);
    g_handOverStats.refusedUndecoded++;
    return HANDOVER_UNDECODED;
  }
  if (grown != nullptr) {
    // The old buffer is freed only after the lock is released.
    old = g_frameBuffer;
    g_frameBuffer = grown;
    g_frameBufferSize = grownSize;
  }
  size_t at = 0;
  for (const NalFragment* f = unit->fragments; f != nullptr; f = f->next) {
    memcpy(g_frameBuffer + at, f->data, f->length);
    at += f->length;
  }
  s_frameLength = at;
  s_frameIsKey = key;
  s_frameWaiting = true;
  ReleaseSRWLockExclusive(&g_frameLock);
  free(old);

  g_handOverStats.handedOver++;
  if (replacing) g_handOverStats.keyReplaced++;
  // Read once; before CreateDxVideoEvent has run, nothing is woken.
  HANDLE event = g_dxVideoEvent;
  if (event != nullptr) SetEvent(event);
  return HANDOVER_DONE;
}

static bool GrowTakenFrame(TakenFrame* frame, size_t length) {
  size_t size = length + TAKEN_FRAME_PADDING;
  unsigned char* data = static_cast<unsigned char*>(malloc(size));
  if (data == nullptr) return false;
  // The old data is freed only once the new block exists, so a failure leaves the frame untouched.
  free(frame->data);
  frame->data = data;
  frame->capacity = size;
  return true;
}

TakeResult TakeHandedOverFrame(TakenFrame* frame) {
  for (;;) {
    AcquireSRWLockExclusive(&g_frameLock);
    if (!s_frameWaiting) {
      ReleaseSRWLockExclusive(&g_frameLock);
      return TAKE_NOTHING;
    }
    size_t length = s_frameLength;
    // The frame fits only with room for the padding bytes after it.
    if (length + TAKEN_FRAME_PADDING <= frame->capacity) {
      memcpy(frame->data, g_frameBuffer, length);
      frame->length = length;
      frame->key = s_frameIsKey;
      s_frameWaiting = false;
      ReleaseSRWLockExclusive(&g_frameLock);
      // Zeroed after unlocking, since only the caller's buffer is written.
      memset(frame->data + length, 0, TAKEN_FRAME_PADDING);
      return TAKE_DONE;
    }
    ReleaseSRWLockExclusive(&g_frameLock);
    // Grown outside the lock; the waiting frame may change meanwhile, so look again.
    if (!GrowTakenFrame(frame, length)) {
      OnLogMessage("no memory for a frame of %u bytes on the render thread \n",
                   static_cast<unsigned>(length));
      // Dropping the waiting frame clears the slot, so the next hand-over is not refused.
      DiscardWaitingFrame();
      return TAKE_DROPPED;
    }
  }
}

void FreeTakenFrame(TakenFrame* frame) {
  // Reset to empty, so the same TakenFrame can be reused; the next take then grows it.
  free(frame->data);
  *frame = TakenFrame{};
}

bool FrameWaiting(void) {
  // A shared lock is enough, since the state is only read.
  AcquireSRWLockShared(&g_frameLock);
  bool waiting = s_frameWaiting;
  ReleaseSRWLockShared(&g_frameLock);
  return waiting;
}

void DiscardWaitingFrame(void) {
  AcquireSRWLockExclusive(&g_frameLock);
  s_frameWaiting = false;
  ReleaseSRWLockExclusive(&g_frameLock);
}
