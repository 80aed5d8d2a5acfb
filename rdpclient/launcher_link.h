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

// Each call is skipped when its function was not bound; the getters then answer null.
void CallSetOstraClientWnd(int slotIndex, HWND window);
void CallSetLoginedStatus(int slotIndex, int state);
HWND CallGetPortalWnd();
HWND CallGetLoginOperateWnd();

// Posts to `window` when it is not null.
void PostNotice(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Tells the launcher that slot number `slotNumber` has no settings and ends the process
// with code 0: the login window hears WM_DESKTOP_NO_SETTINGS, the slot's window and state
// are cleared in the library, the portal window hears WM_DESKTOP_STATE 1. A slot number
// outside 1 to 6 names no slot of the library, so its two slot calls are left out.
[[noreturn]] void ReportUnconfiguredSlot(int slotNumber);
