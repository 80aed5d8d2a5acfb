// The throttle shared by game-mode and bitrate switches: a request passes only when more than
// its minimum time has gone by since the last request that passed (or since program start).
#pragma once

#include <windows.h>

enum : DWORD {
  GAME_MODE_SWITCH_INTERVAL_MS = 3000,
  BITRATE_SWITCH_INTERVAL_MS = 1000,
};

// GetTickCount of the last request that passed; WinMain sets it at start.
extern volatile DWORD g_lastSwitchTick;

// True, taking the current tick as the last switch, when more than `minimumMs` have passed
// since g_lastSwitchTick (unsigned 32-bit difference, so exactly `minimumMs` is too early and
// the tick count's wrap does no harm); false, changing nothing, otherwise.
bool PassSwitchThrottle(DWORD minimumMs);
