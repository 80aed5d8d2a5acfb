/*
 * Pictures are counted by the render thread under the mutex that the statistics thread creates.
 */
#include "frame_counters.h"

LONG g_frameCount = 0;
LONG g_totalFrameCount = 0;
HANDLE volatile g_frameCountMutex = nullptr;

void CountPictureShown(void) {
  HANDLE mutex = g_frameCountMutex;
  if (mutex == nullptr) return;
  WaitForSingleObject(mutex, INFINITE);
  g_frameCount++;
  // Example: at 10000000, the next picture resets the total to 0.
  g_totalFrameCount = g_totalFrameCount >= FRAME_COUNT_TOTAL_LIMIT ? 0 : g_totalFrameCount + 1;
  ReleaseMutex(mutex);
}
