/*
 * Binds the launcher's shared-data library by name at run time into the global table g_plexcore
 * and wraps each of its four functions so that an unbound one is skipped. The slot and desktop
 * reports are built on those wrappers; slot numbers are one-based and library slot indexes
 * zero-based.
 */
#include "launcher_link.h"

#include <stdlib.h>

#include "desktop_messages.h"
#include "slot_settings.h"

PlexcoreLink g_plexcore;

void BindPlexcore() {
  // When loading fails all four functions stay null, so every Call wrapper below does nothing.
  g_plexcore.module = LoadLibraryExW(PLEXCORE_LIBRARY_NAME, nullptr, 0);
  if (g_plexcore.module == nullptr) return;
  g_plexcore.setOstraClientWnd = reinterpret_cast<SetOstraClientWndFn>(
      GetProcAddress(g_plexcore.module, PLEXCORE_SET_OSTRA_CLIENT_WND));
  g_plexcore.getPortalWnd = reinterpret_cast<GetPortalWndFn>(
      GetProcAddress(g_plexcore.module, PLEXCORE_GET_PORTAL_WND));
  g_plexcore.getLoginOperateWnd = reinterpret_cast<GetLoginOperateWndFn>(
      GetProcAddress(g_plexcore.module, PLEXCORE_GET_LOGIN_OPERATE_WND));
  g_plexcore.setLoginedStatus = reinterpret_cast<SetLoginedStatusFn>(
      GetProcAddress(g_plexcore.module, PLEXCORE_SET_LOGINED_STATUS));
}

void UnbindPlexcore() {
  HMODULE module = g_plexcore.module;
  // The table is cleared before FreeLibrary, so no wrapper can call into the unloaded module.
  g_plexcore = PlexcoreLink{};
  if (module != nullptr) FreeLibrary(module);
}

void CallSetOstraClientWnd(int slotIndex, HWND window) {
  if (g_plexcore.setOstraClientWnd != nullptr) g_plexcore.setOstraClientWnd(slotIndex, window);
}

void CallSetLoginedStatus(int slotIndex, int state) {
  if (g_plexcore.setLoginedStatus != nullptr) g_plexcore.setLoginedStatus(slotIndex, state);
}

HWND CallGetPortalWnd() {
  return g_plexcore.getPortalWnd != nullptr ? g_plexcore.getPortalWnd() : nullptr;
}

HWND CallGetLoginOperateWnd() {
  return g_plexcore.getLoginOperateWnd != nullptr ? g_plexcore.getLoginOperateWnd() : nullptr;
}

void PostNotice(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr) PostMessageA(window, message, wParam, lParam);
}

void ReportSlotWindow(int slotNumber, HWND window) {
  // Slot number 3 is library slot 2.
  if (IsSlotNumber(slotNumber)) CallSetOstraClientWnd(slotNumber - 1, window);
}

void ReportSlotStatus(int slotNumber, int status) {
  if (IsSlotNumber(slotNumber)) CallSetLoginedStatus(slotNumber - 1, status);
}

void ReportDesktopState(int state) { PostNotice(CallGetPortalWnd(), WM_DESKTOP_STATE, state, 0); }

// Order: the slot's window is cleared, then its status set to ended, then the portal hears
// off-screen.
void ReportConnectionEnded(int slotNumber) {
  ReportSlotWindow(slotNumber, nullptr);
  ReportSlotStatus(slotNumber, LOGINED_STATUS_ENDED);
  ReportDesktopState(DESKTOP_STATE_OFF_SCREEN);
}

void ReportUnconfiguredSlot(int slotNumber) {
  PostNotice(CallGetLoginOperateWnd(), WM_DESKTOP_NO_SETTINGS, 0, 0);
  ReportConnectionEnded(slotNumber);
  // exit does not unwind the stack, so destructors of locals up the call chain do not run.
  exit(0);
}
