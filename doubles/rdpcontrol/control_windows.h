// The fake control's two windows: the command window (message-only), through which queued
// events, connection results and a test's commands reach the control on its own thread; and the
// control's in-place window, a plain child of the container's window.
#pragma once

#include <windows.h>

class RdpControl;

// Posted to the command window: raise the next queued event.
enum { WM_RAISE_NEXT = WM_APP + 1 };

HWND CreateCommandWindow(RdpControl* control);
HWND CreateInPlaceWindow(RdpControl* control, HWND parent, const RECT& rect);
