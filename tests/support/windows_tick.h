// The test builds' SystemTickMs (client/system_tick.h). Under Wine the tick count moves by 1 ms;
// on Windows it moves once per timer interrupt, by 15 or 16 ms, 15.625 ms on average. With
// g_windowsTickSteps set, the test build's tick count moves that way, its steps taken from the
// performance counter; unset, it is GetTickCount.
#pragma once

#include <windows.h>

enum { WINDOWS_TICK_STEP_MICROSECONDS = 15625 };

extern volatile LONG g_windowsTickSteps;

// Where the performance counter stands within the current step, in milliseconds (0 up to
// 15.625): how long ago the stepped tick count last moved.
double WindowsTickPhaseMs(void);

// Returns once the stepped tick count's step is `phaseMs` old (up to 0.3 ms more), with the
// phase it found: where in its step something timed by such a tick count begins decides when
// the tick count moves during it.
double StartAtWindowsTickPhase(double phaseMs);
