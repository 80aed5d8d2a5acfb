// Window messages between the launcher and the remote-desktop client.
#pragma once

#include <windows.h>

// To the launcher: the state to its portal window, the other two to its login window.
enum : UINT {
  WM_DESKTOP_STATE = WM_USER + 1,         // wParam: a DesktopState
  WM_DESKTOP_DISCONNECTED = WM_USER + 2,  // wParam: the control's disconnect reason
  WM_DESKTOP_NO_SETTINGS = WM_USER + 3,   // wParam 0, lParam 0
};

// To the client's dialog.
enum : UINT {
  WM_DESKTOP_FULLSCREEN = WM_USER + 1,
  WM_DESKTOP_MINIMIZE = WM_USER + 2,
  WM_DESKTOP_FULLSCREEN_NOTASKBAR = WM_USER + 7,
};

// What WM_DESKTOP_STATE tells the portal window.
enum DesktopState {
  DESKTOP_STATE_OFF_SCREEN = 1,  // off screen, or the connection has ended
  DESKTOP_STATE_ON_SCREEN = 2,
};

// What SetLoginedStatus says of a slot.
enum LoginedStatus {
  LOGINED_STATUS_ENDED = 1,     // ended, failed or not configured
  LOGINED_STATUS_PUT_AWAY = 2,  // put away at the launcher's request
  LOGINED_STATUS_ON_SCREEN = 3,
};
