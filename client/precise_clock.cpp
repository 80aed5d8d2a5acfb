#include "precise_clock.h"

#include <stdint.h>

DWORD PreciseMs(void) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Seconds and the rest apart: the count times 1000 could overflow on a machine long up.
  int64_t seconds = now.QuadPart / frequency.QuadPart;
  int64_t rest = now.QuadPart % frequency.QuadPart;
  return static_cast<DWORD>(seconds * 1000 + rest * 1000 / frequency.QuadPart);
}
