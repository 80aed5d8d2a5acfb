#include "handle_and_gdi_counts.h"

#include <windows.h>

#include <stdint.h>

namespace {

// Handle values are multiples of 4, handed out from the lowest free one: past this many
// values without a handle, none follow.
const uintptr_t kHandleStep = 4;
const int kMostMissesInARow = 1024;

}  // namespace

long CountProcessHandles() {
  DWORD counted = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &counted) && counted != 0) return static_cast<long>(counted);
  // Each value asked about on its own: the server's list of every process's handles would be
  // walked while other processes may be ending.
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

long CountProcessGdiObjects() {
  SetLastError(0);
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<long>(counted);
  // Wine takes a handle's table index alone for the handle, as it does for old 16-bit ones;
  // its table is read without a lock.
  long count = 0;
  for (uintptr_t index = 1; index <= 0xFFFF; ++index) {
    count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0;
  }
  return count;
}
