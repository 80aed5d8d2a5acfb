// The client's window messages: their codes stand in the one table of launcher_notice.h, which
// the core's start-up notices use as well.
#pragma once

#include "launcher_notice.h"

// The bitrate the client asks for once the first key frame has arrived, in Mbit/s.
enum { FIRST_FRAME_BITRATE_MBPS = 6 };

// Private to the streaming window: the option worker has confirmations for the UI thread to
// apply (both parameters unused; the confirmations wait in the worker).
enum : UINT { WM_OPTION_CONFIRMED = WM_APP + 1 };

// Private to the streaming window: the cursor-push thread hands over a pushed cursor that a
// newer one has replaced (in wParam), for the window to move off it and destroy it.
enum : UINT { WM_PUSHED_CURSOR_RETIRED = WM_APP + 2 };
