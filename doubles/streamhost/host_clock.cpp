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
  if (g_frequency.QuadPart == 0) StartHostClock();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - g_start.QuadPart) /
         static_cast<double>(g_frequency.QuadPart);
}
