// The test builds' SystemTickMs (client/system_tick.h). On Windows the tick count moves once per
// timer interrupt, by 15 or 16 ms, 15.625 ms on average. Under Wine it moves whenever the Wine
// server next updates it: mostly by 16 or 17 ms, at times by 1 to 7, and it lags the performance
// counter by up to 18 ms, more on a busy machine; no test can place a wait within its steps. With
// g_windowsTickSteps set, the test build's tick count moves in Windows' steps, taken from the
// performance counter; unset, it is GetTickCount.
#pragma once

#include <windows.h>
#include <stdint.h>

// The performance counter in microseconds: the source of the stepped tick count, and the time
// the test build's records give ("us=", as the stream-host double's record does).
int64_t CounterMicroseconds(void);

enum { WINDOWS_TICK_STEP_MICROSECONDS = 15625 };

extern volatile LONG g_windowsTickSteps;

// Where the performance counter stands within the current step, in milliseconds (0 up to
// 15.625): how long ago the stepped tick count last moved.
double WindowsTickPhaseMs(void);

// Returns once the stepped tick count's step is `phaseMs` old (up to 0.3 ms more), with the
// phase it found: where in its step something timed by such a tick count begins decides when
// the tick count moves during it.
double StartAtWindowsTickPhase(double phaseMs);
