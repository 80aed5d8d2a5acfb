// The system timer's resolution, raised to 1 ms while the client streams. On Windows a wait of a
// few milliseconds (a Sleep, a timed WaitForSingleObject) otherwise lasts until the next timer
// interrupt, 10 to 16 ms; the playback's quarter and the decode thread's gap are waits of a few
// milliseconds. The start-up raises it before the stream core starts and the shut-down restores
// it once every thread that streams has ended. A process that ends takes its request with it,
// so the start-up failures that leave WinMain need not restore it.
#pragma once

#include <windows.h>
#include <mmsystem.h>

// Where the request reaches the system. The defaults are the system's (timer_period.h); tests
// in the same process count the calls.
struct TimerResolutionSeams {
  MMRESULT(WINAPI* beginPeriod)(UINT milliseconds);
  MMRESULT(WINAPI* endPeriod)(UINT milliseconds);
};
extern TimerResolutionSeams g_timerResolutionSeams;

// Asks for 1 ms, once; a refusal is logged and leaves nothing to restore. Nothing after
// RestoreTimerResolution.
void RaiseTimerResolution(void);

// The matching end of a request that was granted, once. Any thread.
void RestoreTimerResolution(void);
