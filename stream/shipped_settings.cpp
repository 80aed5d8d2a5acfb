// The program the build ships: what the user and the launcher give it, nothing else. No
// environment is read here.
#include "test_settings.h"

DWORD ControlStreamWaitMs(void) { return CONTROL_STREAM_WAIT_MS; }

DWORD StatisticsSecondMs(void) { return STATISTICS_SECOND_MS; }

DWORD InputSendPauseMs(void) { return 0; }

void ProcessEndReached(int) {}

void CrashReached(const EXCEPTION_RECORD*) {}
