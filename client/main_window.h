// The streaming window: class "windowclass", title "Norvex", full screen or a plain overlapped
// window. Its procedure paints the loading picture, turns mouse messages into input packets,
// reacts to a few key combinations and obeys the launcher's commands. UI thread only.
#pragma once

#include <windows.h>

#include "kestrio_resources.h"

#define MAIN_WINDOW_CLASS L"windowclass"
#define MAIN_WINDOW_TITLE L"Norvex"

// Width added to the screen width for a window that is not full screen.
enum { WINDOWED_EXTRA_WIDTH = 100 };

// The module instance given to WinMain; the window installs the keyboard hook with it.
extern HINSTANCE g_hInstance;

bool RegisterMainWindowClass(HINSTANCE instance);

// Creates the window, not yet visible, at 0,0: a pop-up of the screen's size (g_screenWidth x
// g_screenHeight) when `fullScreen`, else an overlapped window WINDOWED_EXTRA_WIDTH wider.
// Creating it loads the loading picture. Null when it cannot be created.
HWND CreateMainWindow(HINSTANCE instance, bool fullScreen);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
