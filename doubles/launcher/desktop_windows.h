// The launcher's portal and login windows, to which the remote-desktop client posts its
// notices (the portal its state, the login window a disconnect or missing settings). Hidden;
// each hands every message it receives in the WM_USER range and above to a handler.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

using DesktopMessageHandler =
    std::function<void(const std::string& window, UINT message, WPARAM wParam, LPARAM lParam)>;

struct DesktopWindows {
  HWND portal = nullptr;
  HWND login = nullptr;
};

// Creates both windows on the calling thread, whose message loop then delivers their
// messages to `handler` with the window's name ("portal" or "login"). False when either
// cannot be made. The windows live until the process ends; `handler` must live as long.
bool CreateDesktopWindows(HINSTANCE instance, const DesktopMessageHandler* handler,
                          DesktopWindows* windows);
