/*
 * Shows or hides the tray window and the first top-level "Button" window with one ShowWindow
 * command; nothing changes when no tray window exists.
 */
#include "taskbar.h"

#include <windows.h>

namespace {

void ShowTaskbarWindows(int command) {
  HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
  HWND start = FindWindowA("Button", nullptr);
  if (tray == nullptr) return;
  ShowWindow(tray, command);
  if (start != nullptr) ShowWindow(start, command);
}

}  // namespace

void ShowTaskbar() { ShowTaskbarWindows(SW_SHOW); }

void HideTaskbar() { ShowTaskbarWindows(SW_HIDE); }
