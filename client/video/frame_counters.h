// Counters of render passes: raised by the render thread, read and reset every second by
// the frame-statistics thread, which creates their mutex. Until that mutex exists, passes
// are not counted.
#pragma once

#include <windows.h>

extern LONG g_frameCount;       // passes in the current second
extern LONG g_totalFrameCount;  // passes since start, back to 0 past FRAME_COUNT_TOTAL_LIMIT
extern HANDLE volatile g_frameCountMutex;

enum { FRAME_COUNT_TOTAL_LIMIT = 10000000 };

// Counts one render pass under g_frameCountMutex; nothing while the mutex does not exist.
void CountRenderPass(void);
