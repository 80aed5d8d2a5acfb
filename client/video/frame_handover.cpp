/*
 * Hands encoded frames one at a time from a producer to the render thread. HandOverFrame copies a
 * decode unit's fragments into the shared g_frameBuffer and marks the frame waiting.
 * TakeHandedOverFrame copies it into the render thread's own buffer and clears the mark, and
 * s_frameTaken then wakes a producer that is waiting for room. RequireKeyFrame and
 * SetRenderThreadTaking make a newly opened decoder start only at a key frame. All hand-over state
 * is under g_frameLock.
 */
#include "frame_handover.h"

#include <stdlib.h>
#include <string.h>

#include "decode_unit.h"
#include "log_file.h"

unsigned char* g_frameBuffer = nullptr;
size_t g_frameBufferSize = 0;
SRWLOCK g_frameLock = SRWLOCK_INIT;
HANDLE volatile g_dxVideoEvent = nullptr;
HandOverStats g_handOverStats = {};

// The waiting frame and the hand-over's state, under g_frameLock.
static size_t s_frameLength = 0;
static bool s_frameIsKey = false;
static uint32_t s_frameNumber = 0;
static bool s_frameWaiting = false;
static bool s_renderThreadTaking = true;
static bool s_decoderFresh = false;     // a decoder opened; not yet applied to the hand-over
static bool s_keyFrameRequired = false;
static CONDITION_VARIABLE s_frameTaken = CONDITION_VARIABLE_INIT;

bool CreateDxVideoEvent(void) {
  // Two racing callers may each create an event; the compare-exchange keeps the first one, and the
  // other caller closes its own.
  if (g_dxVideoEvent != nullptr) return true;
  // Auto-reset and initially unset, so one SetEvent releases one wait.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return false;
  if (InterlockedCompareExchangePointer(const_cast<PVOID*>(&g_dxVideoEvent), event, nullptr) !=
      nullptr) {
    CloseHandle(event);  // another caller was first
  }
  return true;
}

// Under g_frameLock, once a render thread takes frames: the fresh decoder gets a waiting key
// frame, or nothing until the next key frame.
static void ApplyFreshDecoderLocked(void) {
  s_decoderFresh = false;
  // A key frame that is already waiting can start the new decoder, so it is kept and no key frame
  // is required.
  if (s_frameWaiting && s_frameIsKey) {
    s_keyFrameRequired = false;
    return;
  }
  // Otherwise the waiting frame is dropped and producers are refused delta frames until a key
  // frame comes.
  s_frameWaiting = false;
  s_keyFrameRequired = true;
}

void RequireKeyFrame(void) {
  AcquireSRWLockExclusive(&g_frameLock);
  s_decoderFresh = true;
  // With no render thread taking frames, the fresh state stays in s_decoderFresh until
  // SetRenderThreadTaking(true) applies it.
  if (s_renderThreadTaking) ApplyFreshDecoderLocked();
  ReleaseSRWLockExclusive(&g_frameLock);
  // Wakes a waiting producer so it re-checks the key-frame rule and the waiting flag.
  WakeAllConditionVariable(&s_frameTaken);
}

void SetRenderThreadTaking(bool taking) {
  AcquireSRWLockExclusive(&g_frameLock);
  s_renderThreadTaking = taking;
  if (taking && s_decoderFresh) ApplyFreshDecoderLocked();
  ReleaseSRWLockExclusive(&g_frameLock);
  WakeAllConditionVariable(&s_frameTaken);
}

static uint64_t UnitLength(const DecodeUnit* unit) {
  uint64_t total = 0;
  for (const NalFragment* f = unit->fragments; f != nullptr; f = f->next) total += f->length;
  return total;
}

static size_t GrownBufferSize(size_t needed) {
  // Doubles until the frame fits, then caps at the limit; HandOverFrame has already refused
  // lengths above that limit, so the cap never falls below `needed`.
  size_t size = g_frameBufferSize != 0 ? g_frameBufferSize : FRAME_BUFFER_INITIAL_SIZE;
  while (size < needed) size *= 2;
  return size < FRAME_BUFFER_SIZE_LIMIT ? size : FRAME_BUFFER_SIZE_LIMIT;
}

HandOverResult HandOverFrame(const DecodeUnit* unit) {
  uint64_t length = UnitLength(unit);
  // Checked on the 64-bit sum, so the later cast to size_t cannot truncate.
  if (length > FRAME_BUFFER_SIZE_LIMIT) {
    OnLogMessage("frame %u of %llu bytes is over the frame buffer limit of %u bytes \n",
                 unit->frameNumber, static_cast<unsigned long long>(length),
                 static_cast<unsigned>(FRAME_BUFFER_SIZE_LIMIT));
    return HANDOVER_OVERSIZED;
  }
  bool key = unit->frameType == 1;

  // Only this thread replaces the buffer, so its size may be read without the lock; the new
  // buffer is made before the lock is taken and swapped in under it.
  unsigned char* grown = nullptr;
  size_t grownSize = 0;
  // The buffer grows only when it is missing or too small, and it never shrinks.
  if (g_frameBuffer == nullptr || length > g_frameBufferSize) {
    grownSize = GrownBufferSize(static_cast<size_t>(length));
    grown = static_cast<unsigned char*>(malloc(grownSize));
    if (grown == nullptr) {
      OnLogMessage("no memory to grow the frame buffer to %u bytes \n",
                   static_cast<unsigned>(grownSize));
      return HANDOVER_OVERSIZED;
    }
  }

  bool waited = false;
  AcquireSRWLockExclusive(&g_frameLock);
  for (;;) {
    // Checked on every pass, because a RequireKeyFrame during the wait can set it; a refused delta
    // frame frees the grown buffer.
    if (s_renderThreadTaking && s_keyFrameRequired && !key) {
      ReleaseSRWLockExclusive(&g_frameLock);
      free(grown);
      return HANDOVER_NEEDS_KEY_FRAME;
    }
    // With no render thread taking frames, the waiting frame is overwritten rather than waited on.
    if (!s_frameWaiting || !s_renderThreadTaking) break;
    waited = true;
    // The wait is time-sliced, so the loop re-checks even if a wake is missed; it returns with the
    // lock held again.
    SleepConditionVariableSRW(&s_frameTaken, &g_frameLock, HANDOVER_WAIT_SLICE_MS, 0);
  }
  // This can be true only when the render thread was not taking frames, because otherwise the loop
  // waited until nothing was waiting.
  bool replacing = s_frameWaiting;
  if (key) s_keyFrameRequired = false;
  unsigned char* old = nullptr;
  if (grown != nullptr) {
    old = g_frameBuffer;
    g_frameBuffer = grown;
    g_frameBufferSize = grownSize;
  }
  size_t at = 0;
  for (const NalFragment* f = unit->fragments; f != nullptr; f = f->next) {
    // Fits, because length was at most g_frameBufferSize or the buffer was grown to at least
    // length.
    memcpy(g_frameBuffer + at, f->data, f->length);
    at += f->length;
  }
  s_frameLength = at;
  s_frameIsKey = key;
  s_frameNumber = unit->frameNumber;
  s_frameWaiting = true;
  ReleaseSRWLockExclusive(&g_frameLock);
  // The old buffer is freed after the lock is released; the render thread reads g_frameBuffer only
  // while holding the lock.
  free(old);

  g_handOverStats.handedOver++;
  if (replacing) g_handOverStats.replaced++;
  if (waited) g_handOverStats.waited++;
  HANDLE event = g_dxVideoEvent;
  if (event != nullptr) SetEvent(event);
  return HANDOVER_DONE;
}

static bool GrowTakenFrame(TakenFrame* frame, size_t length) {
  size_t size = length + TAKEN_FRAME_PADDING;
  unsigned char* data = static_cast<unsigned char*>(malloc(size));
  if (data == nullptr) return false;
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
    // Example: a 5000-byte frame needs 5000 plus TAKEN_FRAME_PADDING bytes of capacity. A frame
    // reset by FreeTakenFrame has capacity 0 and grows on its first take.
    if (length + TAKEN_FRAME_PADDING <= frame->capacity) {
      memcpy(frame->data, g_frameBuffer, length);
      frame->length = length;
      frame->key = s_frameIsKey;
      frame->number = s_frameNumber;
      s_frameWaiting = false;
      ReleaseSRWLockExclusive(&g_frameLock);
      WakeAllConditionVariable(&s_frameTaken);
      // The padding is zeroed outside the lock because frame->data belongs to the caller alone.
      memset(frame->data + length, 0, TAKEN_FRAME_PADDING);
      return TAKE_DONE;
    }
    ReleaseSRWLockExclusive(&g_frameLock);
    // Grown outside the lock; the waiting frame may change meanwhile, so look again.
    if (!GrowTakenFrame(frame, length)) {
      OnLogMessage("no memory for a frame of %u bytes on the render thread \n",
                   static_cast<unsigned>(length));
      AcquireSRWLockExclusive(&g_frameLock);
      // With no memory, the waiting frame is dropped so that a producer is not left waiting on it.
      s_frameWaiting = false;
      ReleaseSRWLockExclusive(&g_frameLock);
      WakeAllConditionVariable(&s_frameTaken);
      return TAKE_DROPPED;
    }
  }
}

void FreeTakenFrame(TakenFrame* frame) {
  free(frame->data);
  *frame = TakenFrame{};
}

bool FrameWaiting(void) {
  // A shared lock is enough because the flag is only read.
  AcquireSRWLockShared(&g_frameLock);
  bool waiting = s_frameWaiting;
  ReleaseSRWLockShared(&g_frameLock);
  return waiting;
}

void DiscardWaitingFrame(void) {
  AcquireSRWLockExclusive(&g_frameLock);
  s_frameWaiting = false;
  s_decoderFresh = false;
  // Both key-frame states are cleared, so the next frame of either type is accepted.
  s_keyFrameRequired = false;
  ReleaseSRWLockExclusive(&g_frameLock);
  WakeAllConditionVariable(&s_frameTaken);
}
