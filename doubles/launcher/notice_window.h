// The launcher's own window: the one the client finds through GetHalvaneWnd and posts its
// notices to. It stays hidden; it exists only to receive WM_CLIENT_NOTIFY.
#pragma once

#include <windows.h>

#include <functional>

using NoticeHandler = std::function<void(WPARAM code, LPARAM value)>;

// Creates the window on the calling thread, whose message loop then delivers the notices
// to `handler`. Null when the window cannot be made. The window lives until the process
// ends; `handler` must live as long.
HWND CreateNoticeWindow(HINSTANCE instance, const NoticeHandler* handler);
