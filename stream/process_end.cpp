/*
 * Tells the settings hook the exit code, then ends the process immediately.
 */
#include "process_end.h"

#include <windows.h>

#include "test_settings.h"

void EndProcess(int exitCode) {
  ProcessEndReached(exitCode);
  ExitProcess(static_cast<UINT>(exitCode));
}
