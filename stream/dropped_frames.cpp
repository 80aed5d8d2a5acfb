/*
 * Raises the shared dropped-frame count under the application's mutex, counting nothing before
 * that mutex exists.
 */
#include "dropped_frames.h"

HANDLE volatile g_droppedFrameMutex = nullptr;
int g_droppedFrameCount = 0;

void CountDroppedFrame(void) {
  HANDLE mutex = g_droppedFrameMutex;
  if (mutex == nullptr) {
    return;
  }
  WaitForSingleObject(mutex, INFINITE);
  g_droppedFrameCount++;
  ReleaseMutex(mutex);
}
