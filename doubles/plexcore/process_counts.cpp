#include "process_counts.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "double_config.h"
#include "handle_and_gdi_counts.h"

namespace {

volatile LONG g_windowStored = 0;

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  *reinterpret_cast<long*>(count) += 1;
  return TRUE;
}

// The calling thread's windows, listed by the server: asking whose a window is would take
// the window lock, which a thread that the process's end cut off may hold for ever. By the
// end the other threads are gone, and their windows with them.
long UserObjectCount() {
  SetLastError(0);
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (counted != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<long>(counted);
  long count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

const char* const kMomentWords[] = {"window-stored", "process-exit"};

}  // namespace

void RecordProcessCounts(CountsMoment moment) {
  const DoubleConfig& config = GetDoubleConfig();
  if (config.countsLog[0] == 0) return;
  if (moment == COUNTS_WINDOW_STORED) {
    // Counted once: a second store would only repeat the first line.
    if (InterlockedExchange(&g_windowStored, 1) != 0) return;
  } else if (g_windowStored == 0) {
    return;
  }
  // Counted before the log is opened, whose handle would be one more.
  const long handles = CountProcessHandles(), gdi = CountProcessGdiObjects(), user = UserObjectCount();
  GdiObjectKinds kinds;
  const bool kindsCounted = CountGdiObjectKinds(&kinds);
  char line[320];
  int length = snprintf(line, sizeof line, "%s pid=%lu handles=%ld gdi=%ld user=%ld", kMomentWords[moment],
                        GetCurrentProcessId(), handles, gdi, user);
  if (length <= 0 || length >= static_cast<int>(sizeof line)) return;
  if (kindsCounted) {
    length += snprintf(line + length, sizeof line - length,
                       " gdi-dc=%ld gdi-memdc=%ld gdi-region=%ld gdi-bitmap=%ld gdi-brush=%ld gdi-font=%ld gdi-pen=%ld"
                       " gdi-other=%ld",
                       kinds.dc, kinds.memoryDc, kinds.region, kinds.bitmap, kinds.brush, kinds.font, kinds.pen,
                       kinds.other);
  }
  if (length >= static_cast<int>(sizeof line) - 1) return;
  line[length++] = '\n';
  line[length] = '\0';
  HANDLE file = CreateFileW(config.countsLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
  CloseHandle(file);
}

// The process's end, after the program's own clean-up: what it holds then is what it kept.
// Not when the library is merely unloaded (reserved is null then).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) RecordProcessCounts(COUNTS_PROCESS_EXIT);
  return TRUE;
}
