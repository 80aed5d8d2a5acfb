// The throttle shared by game-mode and bitrate switches and Ctrl+Shift+Esc: a request passes
// only when enough time has gone by since the last request that passed (or since program
// start).
#pragma once

#include <windows.h>

enum : DWORD {
  GAME_MODE_SWITCH_INTERVAL_MS = 3000,
  BITRATE_SWITCH_INTERVAL_MS = 1000,
  CTRL_SHIFT_ESC_INTERVAL_MS = 3000,
};

// GetTickCount of the last request that passed; WinMain sets it at start.
extern volatile DWORD g_lastSwitchTick;

// True, taking the current tick as the last switch, when more than `minimumMs` have passed
// since g_lastSwitchTick (unsigned 32-bit difference, so exactly `minimumMs` is too early and
// the tick count's wrap does no harm); false, changing nothing, otherwise.
bool PassSwitchThrottle(DWORD minimumMs);

// Milliseconds since g_lastSwitchTick, as an unsigned 32-bit difference. The bitrate switch
// and Ctrl+Shift+Esc pass at their minimum itself, unlike PassSwitchThrottle.
DWORD MsSinceLastSwitch(void);
