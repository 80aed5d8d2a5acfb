// Window messages of the streaming client, the one table of their codes: WM_CLIENT_NOTIFY carries
// the client's notices to the launcher (and the client's own delayed commands to its window),
// WM_CLIENT_COMMAND the launcher's commands to the client. The code travels in wParam, its value
// in lParam. Every sender and receiver of either message, in the core, the application and the
// launcher's test double, takes the numbers from here.
#pragma once

#include <windows.h>

enum : UINT {
  WM_CLIENT_NOTIFY = WM_USER + 100,   // client -> launcher: notices; client -> itself: delayed commands
  WM_CLIENT_COMMAND = WM_USER + 101,  // launcher -> client: commands
};

// --- Notices to the launcher (WM_CLIENT_NOTIFY). The target is the launcher's window read at
// start, except where a line says otherwise.
enum : WPARAM {
  CLIENT_NOTICE_NETWORK_DELAY = 0x1000,   // value: the network delay in ms
  CLIENT_NOTICE_DOWNSTREAM_RATE = 0x1002, // value: KB/s over the last 2 s
  CLIENT_NOTICE_STATE = 0x1003,           // value: CLIENT_STATE_*
  CLIENT_NOTICE_GAME_MODE = 0x1004,       // value: the game mode in force after a switch the
                                          // user or the launcher asked for (GAME_MODE_2D/_3D)
  CLIENT_NOTICE_OWN_GAME_MODE = 0x1014,   // value 2: a switch the client asked for itself
  CLIENT_NOTICE_BITRATE = 0x1005,         // value: bit/s after a switch the launcher asked for
  CLIENT_NOTICE_OWN_BITRATE = 0x1015,     // value: bit/s after a switch the client asked for
  CLIENT_NOTICE_SERVER_VALUE = 0x1006,    // value: what the server sent (operation 4.1)
  CLIENT_NOTICE_SERVER_OP_2 = 0x1007,     // value 0 (operation 4.2)
  CLIENT_NOTICE_SERVER_OP_3 = 0x1008,     // value 0 (operation 4.3)
  CLIENT_NOTICE_SERVER_TEXT = 0x1009,     // value 0: a server text waits in the shared-data library
  CLIENT_NOTICE_BAD_NETWORK = 0x1010,     // value 0; to the window GetHalvaneWnd returns then
  CLIENT_NOTICE_FRAME_LOSS = 0x1013,      // value 0
};

// Values of CLIENT_NOTICE_STATE. A start that fails because the shared-data library has the
// wrong interface version reports CLIENT_STATE_START_FAILED to the window GetKestrioWnd returns.
enum : LPARAM {
  CLIENT_STATE_STARTED = 0,       // before the window is shown
  CLIENT_STATE_STOPPED = 1,       // the shut-down has run
  CLIENT_STATE_START_FAILED = 3,  // the client gives up its start
};

// --- Delayed commands the client posts to its own window (WM_CLIENT_NOTIFY).
enum : WPARAM {
  NOTIFY_OWN_GAME_MODE_3D = 0x2001,    // value 0: switch to 3D game mode
  NOTIFY_OWN_BITRATE_SWITCH = 0x2002,  // value: the bitrate wanted, in Mbit/s
};

// --- The launcher's commands (WM_CLIENT_COMMAND). Any other code does nothing.
enum : WPARAM {
  CLIENT_COMMAND_DROP_LOADING_PICTURE = 2,  // value ignored
  CLIENT_COMMAND_QUIT = 0x1003,             // value ignored
  CLIENT_COMMAND_GAME_MODE = 0x1004,        // value: GAME_MODE_2D or GAME_MODE_3D
  CLIENT_COMMAND_BITRATE = 0x1005,          // value: 4, 6, 8 or 10 (Mbit/s)
};

// The one way every part of the client posts a notice or a delayed command. A notice for a null
// window is dropped: PostMessage with no window would land in the poster's own thread queue
// instead of reaching anybody.
inline void PostLauncherNotice(HWND target, WPARAM code, LPARAM value) {
  if (target != nullptr) {
    PostMessageW(target, WM_CLIENT_NOTIFY, code, value);
  }
}
