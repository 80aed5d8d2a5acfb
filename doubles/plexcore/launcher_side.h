// The launcher's side of the shared-data double: what the launcher stores for the clients and
// reads back from them. The real library's launcher functions are not the clients' business;
// these exist only in the double, bound by name by the launcher double and the tests, and are
// not written to the call log, which records what the clients call.
//
//   SetHalvaneWnd, SetPortalWnd, SetLoginOperateWnd (window)
//       what GetHalvaneWnd, GetPortalWnd and GetLoginOperateWnd answer from then on
//   GetOstraClientWnd (slot), GetLoginedStatus (slot)
//       what the remote-desktop client last stored for slot 0 to 5: null and 0 before any
//       store, and for any other slot
#pragma once

#include <windows.h>

typedef void(__cdecl* SetLauncherWndFn)(HWND window);
// GetKestrioWnd, GetHalvaneWnd and the other window getters, bound by name.
typedef HWND(__cdecl* GetLauncherWndFn)(void);
typedef HWND(__cdecl* GetOstraClientWndFn)(int slot);
typedef int(__cdecl* GetLoginedStatusFn)(int slot);

#define PLEXCORE_DOUBLE_SET_HALVANE_WND "SetHalvaneWnd"
#define PLEXCORE_DOUBLE_SET_PORTAL_WND "SetPortalWnd"
#define PLEXCORE_DOUBLE_SET_LOGIN_OPERATE_WND "SetLoginOperateWnd"
#define PLEXCORE_DOUBLE_GET_OSTRA_CLIENT_WND "GetOstraClientWnd"
#define PLEXCORE_DOUBLE_GET_LOGINED_STATUS "GetLoginedStatus"
