// The launcher's commands to the streaming window (WM_CLIENT_COMMAND) and the client's own
// delayed commands to it (WM_CLIENT_NOTIFY). UI thread only.
#pragma once

#include <windows.h>

// True when the command was the quit command: the client has then shut down and the quit
// message is posted.
bool HandleLauncherCommand(HWND window, WPARAM code, LPARAM value);

void HandleOwnDelayedCommand(HWND window, WPARAM code, LPARAM value);

// The values the commands accept.
bool IsGameModeValue(LPARAM value);      // GAME_MODE_2D or GAME_MODE_3D
bool IsBitrateMbpsValue(LPARAM value);   // 4, 6, 8 or 10
