// Counters of pictures shown, for the frame watch: raised by the render thread for every
// picture it gives to the screen (also one that a minimised window leaves out, which is no
// frame loss), read and reset every second by the frame-statistics thread, which creates their
// mutex. Until that mutex exists, nothing is counted.
#pragma once

#include <windows.h>

extern LONG g_frameCount;       // pictures shown in the current second
// Pictures shown since start, back to 0 past FRAME_COUNT_TOTAL_LIMIT.
extern LONG g_totalFrameCount;
extern HANDLE volatile g_frameCountMutex;

enum { FRAME_COUNT_TOTAL_LIMIT = 10000000 };

// Counts one picture shown under g_frameCountMutex; nothing while the mutex does not exist.
void CountPictureShown(void);
