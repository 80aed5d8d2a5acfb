// The start's two mouse steps: the DirectInput mouse, then its thread. A failure of either is
// told to the user, and the client goes on without relative mouse input.
#pragma once

#include <windows.h>

// InitDirectInput with `window` and `instance`, and the box of a failed input set-up (owned by
// `window`) for a negative result; then StartMouseInputThread, and the box of a mouse thread
// that did not start. False when a quit came while a box waited for the user (its modal loop
// dispatches the launcher's commands): the thread is then not started, and nothing more may
// start.
bool StartMouseInput(HWND window, HINSTANCE instance);
