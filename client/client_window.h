// The streaming window as the client's other threads see it: its handle and the messages
// private to it. The codes of the WM_APP range are handed out here only, so that two posters
// never share one. The window procedure (main_window.h) sits above everything that posts.
#pragma once

#include <windows.h>

// The streaming window, made by WinMain; null until then.
inline HWND g_mainWnd = nullptr;

// The option worker has confirmations for the UI thread to apply (both parameters unused; the
// confirmations wait in the worker).
enum : UINT { WM_OPTION_CONFIRMED = WM_APP + 1 };

// The cursor-push thread hands over a pushed cursor that a newer one has replaced (in wParam),
// for the window to move off it and destroy it.
enum : UINT { WM_PUSHED_CURSOR_RETIRED = WM_APP + 2 };
