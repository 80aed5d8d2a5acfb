/*
 * Until StartLauncherClock runs, g_start is 0 and MsSinceStart counts from boot.
 */
#include "launcher_clock.h"

#include <windows.h>

namespace {

ULONGLONG g_start = 0;

}  // namespace

void StartLauncherClock() { g_start = GetTickCount64(); }

uint64_t MsSinceStart() { return GetTickCount64() - g_start; }
