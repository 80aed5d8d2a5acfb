/*
 * Gives the performance counter in microseconds and, from it, a tick count that moves in 15.625 ms
 * steps while g_windowsTickSteps is set, plus waits for a chosen point within a step.
 */
#include "windows_tick.h"

#include <stdint.h>

#include "system_tick.h"

volatile LONG g_windowsTickSteps = 0;

int64_t CounterMicroseconds(void) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Whole seconds and the remainder are scaled apart, so that multiplying by 1000000 does not
  // overflow. At 10 MHz, a count of 25000000 gives 2000000 + 5000000 * 1000000 / 10000000 =
  // 2500000.
  return now.QuadPart / frequency.QuadPart * 1000000 +
         now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

double WindowsTickPhaseMs(void) {
  return static_cast<double>(CounterMicroseconds() % WINDOWS_TICK_STEP_MICROSECONDS) / 1000.0;
}

double StartAtWindowsTickPhase(double phaseMs) {
  const double stepMs = WINDOWS_TICK_STEP_MICROSECONDS / 1000.0;
  for (;;) {
    double phase = WindowsTickPhaseMs();
    if (phase >= phaseMs && phase < phaseMs + 0.3) return phase;
    // Distance to the wanted phase, wrapping into the next step. At phase 10 with 3 wanted, it is
    // 15.625 - 10 + 3 = 8.625, so the loop sleeps; within 2 ms it only yields, because Sleep(1)
    // can overshoot.
    double ahead = phase < phaseMs ? phaseMs - phase : stepMs - phase + phaseMs;
    if (ahead > 2) {
      Sleep(1);
    } else {
      SwitchToThread();
    }
  }
}

DWORD SystemTickMs(void) {
  if (g_windowsTickSteps == 0) return GetTickCount();
  // Whole steps turned back into milliseconds: 3 steps are 46875 us, or 46 ms, so the count moves
  // by 15 or 16.
  int64_t steps = CounterMicroseconds() / WINDOWS_TICK_STEP_MICROSECONDS;
  return static_cast<DWORD>(steps * WINDOWS_TICK_STEP_MICROSECONDS / 1000);
}
