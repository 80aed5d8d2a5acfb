// The one clock of the launcher double: every time in its record counts from its start.
#pragma once

#include <stdint.h>

// Fixes the start; call first thing in WinMain.
void StartLauncherClock();
uint64_t MsSinceStart();
