#include "control_requests.h"

#include "platform.h"

HANDLE invalidateRefFramesEvent = nullptr;
volatile LONG idrFrameRequired = 0;
volatile int g_lastGoodFrameNumber = 0;
volatile int g_lastSeenFrameNumber = 0;
volatile LONG g_controlStreamStopping = 0;

int InitializeControlStream(void) {
  idrFrameRequired = 0;
  g_lastGoodFrameNumber = 0;
  g_lastSeenFrameNumber = 0;
  g_controlStreamStopping = 0;
  invalidateRefFramesEvent = PltCreateEvent(TRUE, FALSE);
  if (invalidateRefFramesEvent == nullptr) {
    return -1;
  }
  return 0;
}

void CleanupControlStream(void) {
  if (invalidateRefFramesEvent != nullptr) {
    CloseHandle(invalidateRefFramesEvent);
    invalidateRefFramesEvent = nullptr;
  }
}
