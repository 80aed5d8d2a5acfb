// Driving the client's render thread the way the stream does: the state a fresh stream starts
// from, and clip units submitted through the decoder table one at a time.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "clip_index.h"

// Statistics cleared, the key-frame wait back at its start, the thread taking frames and none
// waiting.
void ResetRenderPath();

// Submits units [first, end) of the clip (from its start again past its end) under frame
// numbers going on from *frameNumber, each once the render thread has taken the one before (so
// that no picture is passed over for a newer frame). A frame that the hand-over discarded (a
// decoder opened meanwhile) is never done: it is given `discardedWaitMs` at the most. Returns
// how many submits were refused.
int PlayClipUnits(const VideoClip& clip, size_t first, size_t end, uint32_t* frameNumber,
                  DWORD discardedWaitMs);
