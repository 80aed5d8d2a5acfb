/*
 * Builds the record's line of handle, GDI and USER object counts for the current process. For USER
 * objects it falls back to counting the process's own windows when the system gives no count. It
 * also pins the server module so that it stays loaded until the process ends.
 */
#include "process_counts.h"

#include <windows.h>

#include "handle_and_gdi_counts.h"
#include "server_objects.h"

namespace {

bool Ours(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

BOOL CALLBACK CountChild(HWND window, LPARAM count) {
  *reinterpret_cast<long*>(count) += Ours(window);
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM count) {
  if (!Ours(window)) return TRUE;
  *reinterpret_cast<long*>(count) += 1;
  EnumChildWindows(window, CountChild, count);
  return TRUE;
}

long UserObjectCount() {
  SetLastError(0);
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  // Only a zero with ERROR_CALL_NOT_IMPLEMENTED means the system does not count; any other answer,
  // zero included, is taken as the count. SetLastError(0) first keeps a stale error from looking
  // like that case.
  if (counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<long>(counted);
  long count = 0;
  // The fallback counts this process's top-level windows and their children, then its message-only
  // windows, which EnumWindows does not list.
  EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    count += Ours(window);
  }
  return count;
}

}  // namespace

std::string ProcessCountsText() {
  std::string text = "handles=" + std::to_string(CountProcessHandles()) +
                     " gdi=" + std::to_string(CountProcessGdiObjects()) + " user=" + std::to_string(UserObjectCount());
  GdiObjectKinds kinds;
  if (CountGdiObjectKinds(&kinds)) {
    text += " gdi-dc=" + std::to_string(kinds.dc) + " gdi-memdc=" + std::to_string(kinds.memoryDc) +
            " gdi-region=" + std::to_string(kinds.region) +
            " gdi-bitmap=" + std::to_string(kinds.bitmap) + " gdi-brush=" + std::to_string(kinds.brush) +
            " gdi-font=" + std::to_string(kinds.font) + " gdi-pen=" + std::to_string(kinds.pen) +
            " gdi-other=" + std::to_string(kinds.other);
  }
  return text;
}

void KeepServerUntilProcessEnds() {
  HMODULE pinned = nullptr;
  // The pin flag keeps the module loaded whatever later FreeLibrary calls do; the handle it
  // returns is not used.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(ServerModule()), &pinned);
}
