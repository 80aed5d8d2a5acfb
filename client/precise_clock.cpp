#include "precise_clock.h"

int64_t PreciseTicks(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t PreciseTicksPerSecond(void) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

DWORD PreciseMs(void) {
  const int64_t now = PreciseTicks();
  const int64_t frequency = PreciseTicksPerSecond();
  // Seconds and the rest apart: the count times 1000 could overflow on a machine long up.
  int64_t seconds = now / frequency;
  int64_t rest = now % frequency;
  return static_cast<DWORD>(seconds * 1000 + rest * 1000 / frequency);
}
