#include "process_counts.h"

#include <windows.h>

#include <stdint.h>
#include <stdlib.h>

#include "server_objects.h"

namespace {

// The system's handle list (class 16 of NtQuerySystemInformation), one entry per handle.
struct HandleEntry {
  ULONG processId;
  UCHAR objectType;
  UCHAR flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};

typedef LONG(WINAPI* QuerySystemInformation)(ULONG infoClass, PVOID info, ULONG size, PULONG needed);
const ULONG kSystemHandleInformation = 16;
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

long HandleCount() {
  DWORD counted = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted != 0) return static_cast<long>(counted);
  auto query = reinterpret_cast<QuerySystemInformation>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
  if (query == nullptr) return -1;
  ULONG size = 1 << 16;
  for (int tries = 0; tries < 8; ++tries, size *= 2) {
    void* list = malloc(size);
    if (list == nullptr) return -1;
    ULONG needed = 0;
    LONG status = query(kSystemHandleInformation, list, size, &needed);
    if (status == kInfoLengthMismatch) {
      free(list);
      continue;
    }
    long count = -1;
    if (status >= 0) {
      const ULONG entries = *static_cast<ULONG*>(list);
      const HandleEntry* entry = reinterpret_cast<const HandleEntry*>(static_cast<char*>(list) + sizeof(ULONG_PTR));
      count = 0;
      for (ULONG i = 0; i < entries; ++i) count += entry[i].processId == GetCurrentProcessId();
    }
    free(list);
    return count;
  }
  return -1;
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
