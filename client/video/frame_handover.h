// The hand-over of one frame from the core's video decoder thread to the render thread: the
// buffer g_frameBuffer, which holds at most one frame waiting to be decoded, and the
// auto-reset event g_dxVideoEvent that wakes the render thread. The lock g_frameLock is held
// only while bytes are copied in or out, never while the decoder runs: the render thread
// copies the frame into a buffer of its own and decodes that.
//
// While a render thread takes frames, a frame handed over while the previous one still waits
// waits for it to be taken: a stalled renderer holds up the core's video decoder thread, and
// the frames behind it gather in the core's bounded decode-unit queue, which asks for a key
// frame only when it overflows. While no render thread takes frames (during a rebuild, after a
// stop), a new frame replaces the waiting one.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

struct DecodeUnit;

enum : size_t {
  FRAME_BUFFER_INITIAL_SIZE = 1024 * 1024,
  // Key frames of a 1080p stream run past 1.5 MB; larger frames than this are refused.
  FRAME_BUFFER_SIZE_LIMIT = 8 * 1024 * 1024,
};

// A waiting submit looks again at least this often, whatever wakes it.
enum : DWORD { HANDOVER_WAIT_SLICE_MS = 20 };

// Grows: FRAME_BUFFER_INITIAL_SIZE at the first hand-over, then doubled as a frame needs, up to
// FRAME_BUFFER_SIZE_LIMIT, since a key frame at full screen outgrows the first size. Only the
// submitting thread replaces it, under g_frameLock; g_frameBufferSize is its present size.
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
  HANDOVER_DONE,            // the frame waits for the render thread; the event is set
  HANDOVER_NEEDS_KEY_FRAME, // refused: the decoder starts afresh and this is no key frame
  HANDOVER_OVERSIZED,       // refused: longer than FRAME_BUFFER_SIZE_LIMIT (or no memory to grow)
};

// Counters of the submitting side, written only by the submitting thread.
struct HandOverStats {
  long handedOver;         // frames copied into the buffer
  long replaced;           // of those, frames that replaced one not taken (no render thread)
  long waited;             // of those, frames that waited for the render thread first
};
extern HandOverStats g_handOverStats;

// Copies the unit's fragments end to end into g_frameBuffer and sets g_dxVideoEvent (when it
// exists), after waiting, in slices of HANDOVER_WAIT_SLICE_MS, for a frame still waiting to be
// taken while a render thread takes frames.
HandOverResult HandOverFrame(const DecodeUnit* unit);

// Whether a render thread runs and takes every frame handed over. True from program start, so
// that frames handed over before the first render thread starts wait for it; the render
// thread's stop, the core's stop of its video and a rebuild make it false, a render thread's
// start true again. Making it false ends every wait at once.
void SetRenderThreadTaking(bool taking);

// A decoder that starts afresh (every opening, and a render thread that lost a frame) can
// begin only with a key frame. This is the one place that knows it: once a render thread
// takes frames, a waiting frame that is no key frame is discarded, and every frame handed over
// is refused with HANDOVER_NEEDS_KEY_FRAME until a key frame comes. A key frame already
// waiting is kept. Callable from any thread.
void RequireKeyFrame(void);

// The render thread's own copy of a frame. The buffer grows as needed and is kept from frame
// to frame; TAKEN_FRAME_PADDING zero bytes follow the frame, as the decoder's readers expect.
struct TakenFrame {
  unsigned char* data;
  size_t capacity;
  size_t length;
  bool key;
  uint32_t number;  // the frame number the core gave it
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
// Forgets a waiting frame and any key-frame requirement (tests reset the hand-over between
// cases with it).
void DiscardWaitingFrame(void);
