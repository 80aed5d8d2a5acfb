// Frames the video path threw away, for the application's network-quality check. The
// application creates the mutex and resets the count under it; the core only raises the count,
// and counts nothing until the mutex exists.
#pragma once

#include <windows.h>

extern HANDLE volatile g_droppedFrameMutex;  // made by the application's statistics thread
extern int g_droppedFrameCount;              // changed only under g_droppedFrameMutex

// Adds one to g_droppedFrameCount under its mutex; nothing while the mutex does not exist.
void CountDroppedFrame(void);
