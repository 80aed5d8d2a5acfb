// Window messages between the launcher and the streaming client. The code travels in
// wParam, its value in lParam.
#pragma once

#include <windows.h>

enum : UINT {
  WM_CLIENT_NOTIFY = WM_USER + 100,   // client -> launcher: notices
  WM_CLIENT_COMMAND = WM_USER + 101,  // launcher -> client: commands
};
