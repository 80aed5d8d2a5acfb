#include "process_counts.h"

#include <windows.h>

#include <stdint.h>

#include "server_objects.h"

namespace {

// Handle values are multiples of 4, handed out from the lowest free one: past this many
// values without a handle, none follow.
const uintptr_t kHandleStep = 4;
const int kMostMissesInARow = 1024;

long HandleCount() {
  DWORD counted = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted != 0) return static_cast<long>(counted);
  // Each value asked about: the system's list of every process's handles is not read, for the
  // server walks the other processes' tables for it while they may be ending.
  long count = 0;
  int misses = 0;
  for (uintptr_t value = kHandleStep; misses < kMostMissesInARow; value += kHandleStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      misses = 0;
    } else {
      ++misses;
    }
  }
  return count;
}

long GdiObjectCount() {
  SetLastError(0);
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<long>(counted);
  // Wine takes a handle's table index alone for the handle, as it does for old 16-bit ones.
  long count = 0;
  for (uintptr_t index = 1; index <= 0xFFFF; ++index) {
    count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
  }
  return count;
}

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
  if (counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<long>(counted);
  long count = 0;
  EnumWindows(CountTopLevel, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    count += Ours(window);
  }
  return count;
}

}  // namespace

std::string ProcessCountsText() {
  return "handles=" + std::to_string(HandleCount()) + " gdi=" + std::to_string(GdiObjectCount()) +
         " user=" + std::to_string(UserObjectCount());
}

void KeepServerUntilProcessEnds() {
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(ServerModule()), &pinned);
}
