/*
 * Keeps the performance counter's frequency and a start reading in two file globals. HostMs
 * measures from that start, and both readers call StartHostClock themselves if it has not run, in
 * which case the start is their first reading.
 */
#include "host_clock.h"

#include <windows.h>

namespace {

LARGE_INTEGER g_frequency = {};
LARGE_INTEGER g_start = {};

}  // namespace

void StartHostClock() {
  QueryPerformanceFrequency(&g_frequency);
  QueryPerformanceCounter(&g_start);
}

double HostMs() {
  // A zero frequency means the clock has not been started.
  if (g_frequency.QuadPart == 0) StartHostClock();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - g_start.QuadPart) /
         static_cast<double>(g_frequency.QuadPart);
}

uint64_t CounterMicros() {
  if (g_frequency.QuadPart == 0) StartHostClock();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const uint64_t counter = static_cast<uint64_t>(now.QuadPart);
  const uint64_t frequency = static_cast<uint64_t>(g_frequency.QuadPart);
  // Split so that the product cannot overflow however long the machine has run.
  return counter / frequency * 1000000u + counter % frequency * 1000000u / frequency;
}
