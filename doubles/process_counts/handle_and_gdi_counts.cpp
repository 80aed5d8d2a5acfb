#include "handle_and_gdi_counts.h"

#include <windows.h>

#include <stdint.h>

namespace {

// Handle values are multiples of 4, handed out from the lowest free one: past this many
// values without a handle, none follow.
const uintptr_t kHandleStep = 4;
const int kMostMissesInARow = 1024;

bool SystemCountsGdiObjects(long* count) {
  SetLastError(0);
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  *count = static_cast<long>(counted);
  return counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}

// Wine takes a handle's table index alone for the handle, as it does for old 16-bit ones; its
// table is read without a lock.
struct GdiTableCounts {
  long perType[OBJ_COLORSPACE + 1] = {0};
  long total = 0;
};

GdiTableCounts CountGdiTable() {
  GdiTableCounts counts;
  for (uintptr_t index = 1; index <= 0xFFFF; ++index) {
    const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(index));
    if (type == 0) continue;
    ++counts.total;
    if (type <= OBJ_COLORSPACE) ++counts.perType[type];
  }
  return counts;
}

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
  long count = 0;
  if (SystemCountsGdiObjects(&count)) return count;
  return CountGdiTable().total;
}

bool CountGdiObjectKinds(GdiObjectKinds* kinds) {
  long count = 0;
  if (SystemCountsGdiObjects(&count)) return false;
  const GdiTableCounts counts = CountGdiTable();
  const long* type = counts.perType;
  kinds->dc = type[OBJ_DC];
  kinds->memoryDc = type[OBJ_MEMDC];
  kinds->region = type[OBJ_REGION];
  kinds->bitmap = type[OBJ_BITMAP];
  kinds->brush = type[OBJ_BRUSH];
  kinds->font = type[OBJ_FONT];
  kinds->pen = type[OBJ_PEN] + type[OBJ_EXTPEN];
  kinds->other = counts.total - kinds->dc - kinds->memoryDc - kinds->region - kinds->bitmap - kinds->brush -
                 kinds->font - kinds->pen;
  return true;
}
