// Game mode: 2D (the ordinary cursor, absolute moves from the window) or 3D (hidden cursor,
// relative moves from DirectInput), switched only on the host's confirmation of special
// option 11. The requests return at once; the host is asked by the option worker and the
// confirmation applied on the UI thread: g_gameMode3D, the cursor, the launcher's notice and
// "MouseMode" in the settings file.
#pragma once

#include <windows.h>
#include <stdint.h>

// 1 in 3D game mode (relative mouse moves from the mouse thread), 0 in 2D (absolute moves from
// the window). Only a confirmed game-mode switch changes it.
extern volatile LONG g_gameMode3D;

// Who asked, which decides the log texts and the notice.
enum GameModeOrigin {
  GAME_MODE_BY_HOT_KEY = 0,   // Ctrl+Alt+Shift: notice 0x1004 with the mode
  GAME_MODE_BY_LAUNCHER = 1,  // the launcher's command 0x1004: notice 0x1004 with the mode
  GAME_MODE_BY_CLIENT = 2,    // the client's own 0x2001: notice 0x1014 with 2
};

// The hot key: asks for 2D in 3D mode and for 3D in 2D mode. UI thread; the caller applied its
// throttle.
void Switch23DMode(void);

// Asks for `mode` (GAME_MODE_2D or GAME_MODE_3D); `fromLauncher` non-zero for the launcher's
// command, zero for the client's own request. UI thread; the caller applied its throttle.
void SwitchGameMode(int mode, int fromLauncher);

// UI thread: what a confirmation of `mode` does for a request of `origin` (a GameModeOrigin).
// A mode other than 2 or 3 changes nothing.
void ApplyGameModeConfirmation(uint32_t mode, int origin);

// ShowCursor until the display count is at least 0 (shown) or below 0 (hidden); UI thread,
// whose cursor it is.
void ShowMouseCursor(void);
void HideMouseCursor(void);
