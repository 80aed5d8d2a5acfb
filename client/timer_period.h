// The system's timer-resolution requests, behind two operations. The program the build ships
// asks timeBeginPeriod and timeEndPeriod (client/timer_period.cpp). The test builds link
// tests/support/recorded_timer_period.cpp instead, which asks the same and notes each request
// where a test that runs the program can read it. The link chooses, as for system_tick.h.
#pragma once

#include <windows.h>
#include <mmsystem.h>

MMRESULT WINAPI SystemBeginPeriod(UINT milliseconds);
MMRESULT WINAPI SystemEndPeriod(UINT milliseconds);
