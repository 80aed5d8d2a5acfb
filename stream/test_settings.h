// What a test may change in the streaming client, each behind the one operation that stands for
// it (the video path's are in client/video_test_settings.h). The program the build ships links
// stream/shipped_settings.cpp: the specified waits. Test builds (the test programs, the
// benchmarks and the test build of Kestrio.exe) link tests/support/kestrio_test_settings.cpp
// instead, which reads the settings from the environment. The link chooses, never a setting.
#pragma once

#include <windows.h>

enum {
  CONTROL_STREAM_WAIT_MS = 10000,
  STATISTICS_SECOND_MS = 1000,
};

// The 10000-ms waits of the ENet channels: the connect waits of the control stream and of both
// side channels, and the control stream's reply wait.
DWORD ControlStreamWaitMs(void);

// One second of the statistics threads' pauses (10 s, 5 s, 2 s and 1 s are that many of it).
DWORD StatisticsSecondMs(void);

// A pause before each packet the input sender sends (0: none), so that tests can keep input
// waiting in its queue as a loaded machine would.
DWORD InputSendPauseMs(void);

// The client's own last step before the process ends at once (EndProcess), with its exit code;
// and the crash filter's first, with the exception, before it writes the dump. The test build
// records both where a test asks, so that a test can tell an end the system held up or cut short
// from one the client never reached; the program the build ships does nothing here.
void ProcessEndReached(int exitCode);
void CrashReached(const EXCEPTION_RECORD* exception);
