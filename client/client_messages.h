// Window messages of the streaming client: notices it posts (to the launcher's window or
// to its own) and commands it obeys. The code travels in wParam, its value in lParam.
#pragma once

#include <windows.h>

enum : UINT {
  WM_CLIENT_NOTIFY = WM_USER + 100,   // client -> launcher, and the client's own delayed commands
  WM_CLIENT_COMMAND = WM_USER + 101,  // launcher -> client
};

// Delayed commands the client posts to its own window with WM_CLIENT_NOTIFY.
enum : WPARAM {
  NOTIFY_OWN_BITRATE_SWITCH = 0x2002,  // value: the bitrate wanted, in Mbit/s
};

// The bitrate the client asks for once the first key frame has arrived, in Mbit/s.
enum { FIRST_FRAME_BITRATE_MBPS = 6 };
