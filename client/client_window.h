// The streaming window, made by WinMain; null until then.
#pragma once

#include <windows.h>

extern HWND g_mainWnd;
