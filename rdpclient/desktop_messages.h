// Window messages between the launcher and the remote-desktop client.
#pragma once

#include <windows.h>

// To the launcher: the state to its portal window, the other two to its login window.
enum : UINT {
  WM_DESKTOP_STATE = WM_USER + 1,         // wParam: the state (1 ended, failed or no settings)
  WM_DESKTOP_DISCONNECTED = WM_USER + 2,  // wParam: the control's disconnect reason
  WM_DESKTOP_NO_SETTINGS = WM_USER + 3,   // wParam 0, lParam 0
};

// To the client's dialog.
enum : UINT {
  WM_DESKTOP_FULLSCREEN = WM_USER + 1,
  WM_DESKTOP_MINIMIZE = WM_USER + 2,
  WM_DESKTOP_FULLSCREEN_NOTASKBAR = WM_USER + 7,
};

// What SetLoginedStatus and WM_DESKTOP_STATE say of a slot.
enum DesktopState {
  DESKTOP_STATE_ENDED = 1,  // ended, failed or not configured
  DESKTOP_STATE_MINIMIZED = 2,
  DESKTOP_STATE_ON_SCREEN = 3,
};
