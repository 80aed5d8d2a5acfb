/*
 * Walks the top-level windows with EnumWindows, passing a WindowSearch through the LPARAM, and
 * keeps the first window whose owning process and class name both match.
 */
#include "client_window.h"

namespace {

struct WindowSearch {
  DWORD pid;
  const std::wstring* className;
  HWND found;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM param) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->pid) return TRUE;
  wchar_t name[256];
  int length = GetClassNameW(window, name, 256);
  // Class names compare without regard to case, as the system compares them.
  if (length <= 0 || CompareStringOrdinal(name, length, search->className->c_str(), -1, TRUE) !=
                         CSTR_EQUAL) {
    return TRUE;
  }
  search->found = window;
  // Returning FALSE stops EnumWindows, so the first match wins.
  return FALSE;
}

}  // namespace

HWND FindClientWindow(DWORD pid, const std::wstring& className) {
  WindowSearch search{pid, &className, nullptr};
  EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
