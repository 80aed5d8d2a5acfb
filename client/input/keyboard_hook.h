// The low-level keyboard hook: every key event of the desktop goes to the host, and a few
// system combinations (Alt+Tab, Alt+F4, Alt+Esc, Ctrl+Shift+Esc, the Windows keys) are kept
// from the local system. It decides, dispatches the streaming window's mouse messages made
// before the key (none while the window is in its own move or size loop), queues what the key
// sends with the input sender behind theirs and returns; it waits for no reply (only a sender
// whose thread could not start sends, and may wait, on the hook's own thread). A call of the hook
// that comes in while it dispatches, for a later key, waits behind this key and goes after it.
#pragma once

#include <windows.h>

extern HHOOK g_HookHwnd;

// What the hook does with one event.
struct KeyDecision {
  int sendAction;       // INPUT_KEY_DOWN, INPUT_KEY_UP, or 0: nothing goes to the host
  int option;           // SPECIAL_OPTION_ALT_TAB, SPECIAL_OPTION_CTRL_SHIFT_ESC, or 0
  bool swallow;         // return 1: the local system does not see the key
  const char* logText;  // for the log, or null
  const char* debugText;  // for the debugger output only, or null
};

// The decision for an event with hook code `code`, keyboard message `message`, virtual key
// `virtualKey` and event flags `flags` (LLKHF_ALTDOWN among them); `ctrlAndShiftHeld` says
// whether Ctrl and Shift are both down (only looked at for Esc).
KeyDecision DecideKeyEvent(int code, WPARAM message, DWORD virtualKey, DWORD flags,
                           bool ctrlAndShiftHeld);

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM message, LPARAM event);

// The window was activated or deactivated (UI thread). Keys released while another window or
// desktop had the keyboard (the secure desktop, an elevation prompt) never reach the hook, so
// what it noted of Ctrl and Shift is forgotten: a stale Ctrl would turn a later Shift+Esc into
// Ctrl+Shift+Esc. A key still held is found in the desktop's key state.
void ForgetModifierKeys(void);

// The window's creation: starts the input sender and installs the hook for all threads with
// `instance`, into g_HookHwnd. A sender that cannot start is logged, and input is then sent
// directly. A hook that cannot be installed is logged; the client runs without local key
// capture. The hook stays until the process ends.
bool InstallKeyboardHook(HINSTANCE instance);
