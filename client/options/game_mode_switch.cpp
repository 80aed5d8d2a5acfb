/*
 * Queues game-mode switches for the option worker and applies the host's confirmation on the UI
 * thread. Each request carries a GameModeOrigin for the hot key, the launcher or the client. The
 * confirmed mode sets g_gameMode3D, hides or shows the cursor, picks the log text and notice by
 * origin, and stores the mode. The cursor helpers loop on ShowCursor because each call moves its
 * display counter by only one.
 */
#include "game_mode_switch.h"

#include <windows.h>
#include <stdio.h>

#include "connection.h"
#include "control_packet.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "option_worker.h"
#include "settings_file.h"

volatile LONG g_gameMode3D = 0;

namespace {

void RequestGameMode(int mode, GameModeOrigin origin) {
  OptionRequest request = {SPECIAL_OPTION_GAME_MODE, static_cast<uint32_t>(mode),
                           ApplyGameModeConfirmation, origin};
  QueueOptionRequest(request);
}

void LogCursorCount(const char* format, int count) {
  char text[128];
  snprintf(text, sizeof text, format, count);
  OnLogMessage("%s", text);
}

}  // namespace

void Switch23DMode(void) {
  OnLogMessage("Switch23DMode()\n");
  // Reads g_gameMode3D when the request is made, so every press before the host confirms asks for
  // the same mode.
  RequestGameMode(g_gameMode3D != 0 ? GAME_MODE_2D : GAME_MODE_3D, GAME_MODE_BY_HOT_KEY);
}

void SwitchGameMode(int mode, int fromLauncher) {
  RequestGameMode(mode, fromLauncher != 0 ? GAME_MODE_BY_LAUNCHER : GAME_MODE_BY_CLIENT);
}

void ApplyGameModeConfirmation(uint32_t mode, int origin) {
  if (mode != GAME_MODE_3D && mode != GAME_MODE_2D) return;
  const bool to3D = mode == GAME_MODE_3D;
  InterlockedExchange(&g_gameMode3D, to3D ? 1 : 0);
  if (to3D) {
    HideMouseCursor();
  } else {
    ShowMouseCursor();
  }
  if (origin == GAME_MODE_BY_HOT_KEY) {
    OnLogMessage(to3D ? "switch game mode to 3D \n" : "switch game mode to 2D \n");
  } else {
    OnLogMessage(to3D ? "succeed to switch game mode to 3D \n"
                      : "succeed to switch game mode to 2D \n");
  }
  // The launcher hears 2 for the client's own switch, whichever mode it reached.
  if (origin == GAME_MODE_BY_CLIENT) {
    PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_OWN_GAME_MODE, GAME_MODE_2D);
  } else {
    PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_GAME_MODE, static_cast<LPARAM>(mode));
  }
  WriteMouseMode(static_cast<int>(mode));
}

void ShowMouseCursor(void) {
  OnLogMessage("show cursor \n");
  int count;
  // ShowCursor returns the new counter and the cursor shows only at 0 or above, so this calls
  // until it gets there; from -2 it takes two calls.
  do {
    count = ShowCursor(TRUE);
  } while (count < 0);
  LogCursorCount("show cursor : %d \n", count);
}

void HideMouseCursor(void) {
  OnLogMessage("hide cursor \n");
  int count;
  do {
    count = ShowCursor(FALSE);
  } while (count >= 0);
  LogCursorCount("hide cursor : %d \n", count);
}
