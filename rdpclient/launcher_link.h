// The client's link to the launcher: the shared-data library, bound by name at run time and
// used only where it and the function were found, and the notices posted to the launcher's
// windows.
#pragma once

#include <windows.h>

#include "shared_data.h"

struct PlexcoreLink {
  HMODULE module;
  SetOstraClientWndFn setOstraClientWnd;
  GetPortalWndFn getPortalWnd;
  GetLoginOperateWndFn getLoginOperateWnd;
  SetLoginedStatusFn setLoginedStatus;
};
extern PlexcoreLink g_plexcore;

// Loads "Plexcore.dll" and binds its four functions; whatever is missing stays null and is
// not reported.
void BindPlexcore();
// Unloads the library, if loaded. Its functions are forgotten first: a handler that runs
// afterwards (the control may still raise events while it closes) skips them, as it would
// without the library.
void UnbindPlexcore();

// Each call is skipped when its function was not bound; the getters then answer null.
void CallSetOstraClientWnd(int slotIndex, HWND window);
void CallSetLoginedStatus(int slotIndex, int state);
HWND CallGetPortalWnd();
HWND CallGetLoginOperateWnd();

// Posts to `window` when it is not null.
void PostNotice(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// SetOstraClientWnd and SetLoginedStatus for slot number `slotNumber`, that is slot
// `slotNumber` - 1 of the library; nothing for a slot number outside 1 to 6.
void ReportSlotWindow(int slotNumber, HWND window);
void ReportSlotStatus(int slotNumber, int status);
// WM_DESKTOP_STATE with `state` (a DesktopState) to the portal window.
void ReportDesktopState(int state);

// What the launcher hears when slot number `slotNumber`'s connection has ended: the slot's
// window and state are cleared in the library, the portal window hears WM_DESKTOP_STATE 1.
// A slot number outside 1 to 6 names no slot of the library, so its two slot calls are left
// out.
void ReportConnectionEnded(int slotNumber);

// Tells the launcher that slot number `slotNumber` has no settings and ends the process
// with code 0: the login window hears WM_DESKTOP_NO_SETTINGS, then the connection's end is
// reported.
[[noreturn]] void ReportUnconfiguredSlot(int slotNumber);
