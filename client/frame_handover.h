// The hand-over of one frame from the core's video decoder thread to the render thread:
// the buffer g_frameBuffer, which holds at most one frame waiting to be decoded, and the
// auto-reset event g_dxVideoEvent that wakes the render thread. The lock g_frameLock is held
// only while bytes are copied in or out, never while the decoder runs: the render thread
// copies the frame into a buffer of its own and decodes that.
#pragma once

#include <windows.h>
#include <stddef.h>

struct DecodeUnit;

enum : size_t {
  FRAME_BUFFER_INITIAL_SIZE = 1024 * 1024,
  // Key frames of a 1080p stream run past 1.5 MB; larger frames than this are refused.
  FRAME_BUFFER_SIZE_LIMIT = 8 * 1024 * 1024,
};

// Allocated on the first hand-over, grown by doubling up to FRAME_BUFFER_SIZE_LIMIT; only
// the submitting thread replaces it, under g_frameLock.
extern unsigned char* g_frameBuffer;
extern size_t g_frameBufferSize;
extern SRWLOCK g_frameLock;

// Created once by CreateDxVideoEvent and kept for the life of the process: the core's video
// decoder thread may set it at any moment, also while the render thread is stopped.
extern HANDLE volatile g_dxVideoEvent;

// Creates g_dxVideoEvent (auto-reset, not signalled) unless it exists. The program calls it
// before the stream core starts; later calls change nothing. Returns true when it exists.
bool CreateDxVideoEvent(void);

enum HandOverResult {
  HANDOVER_DONE,          // the frame waits for the render thread; the event is set
  HANDOVER_UNDECODED,     // refused: the frame waiting before it has not been taken yet
  HANDOVER_OVERSIZED,     // refused: longer than FRAME_BUFFER_SIZE_LIMIT (or no memory to grow)
};

// Counters of the submitting side, written only by the submitting thread.
struct HandOverStats {
  long handedOver;         // frames copied into the buffer
  long keyReplaced;        // of those, key frames that replaced a frame not yet taken
  long refusedUndecoded;   // HANDOVER_UNDECODED results
  long refusedOversized;   // HANDOVER_OVERSIZED results
};
extern HandOverStats g_handOverStats;

// Copies the unit's fragments end to end into g_frameBuffer and sets g_dxVideoEvent (when it
// exists). A key frame may replace a frame that is still waiting, since nothing before a key
// frame is needed to decode it; any other frame is refused then, so that the waiting frame is
// decoded and the picture is not built on a missing frame.
HandOverResult HandOverFrame(const DecodeUnit* unit);

// The render thread's own copy of a frame. The buffer grows as needed and is kept from frame
// to frame; TAKEN_FRAME_PADDING zero bytes follow the frame, as the decoder's readers expect.
struct TakenFrame {
  unsigned char* data;
  size_t capacity;
  size_t length;
  bool key;
};
enum : size_t { TAKEN_FRAME_PADDING = 64 };

enum TakeResult {
  TAKE_NOTHING,  // no frame waits
  TAKE_DONE,     // `frame` holds the frame
  TAKE_DROPPED,  // `frame` could not grow to hold it: the frame is lost
};
// Moves the waiting frame, if any, into `frame` and empties the hand-over.
TakeResult TakeHandedOverFrame(TakenFrame* frame);
void FreeTakenFrame(TakenFrame* frame);

// True while a frame waits for the render thread.
bool FrameWaiting(void);
// Forgets a waiting frame (tests reset the hand-over between cases with it).
void DiscardWaitingFrame(void);
