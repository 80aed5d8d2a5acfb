#include "mouse_start.h"

#include "client_shutdown.h"
#include "mouse_capture.h"
#include "start_failures.h"

bool StartMouseInput(HWND window, HINSTANCE instance) {
  // Only a negative result is a failure the user hears of; the set-up's own codes are logged.
  if (InitDirectInput(window, instance) < 0) WarnInputSetupFailed(window);
  if (ShutdownBegun()) return false;
  if (StartMouseInputThread() != 0) WarnMouseThreadFailed(window);
  return !ShutdownBegun();
}
