/*
 * Lists top-level windows with EnumWindows. Its callback gets a Search carrying the wanted process
 * id, the caller's test and the list it fills. WaitForTopLevelWindow repeats the listing until a
 * match appears or the time-out passes.
 */
#include "top_level_windows.h"

namespace {

struct Search {
  DWORD pid;
  const WindowTest* test;
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // A pid of 0 matches every process. The caller's test runs only on windows of the wanted
  // process.
  if ((search->pid == 0 || pid == search->pid) && (*search->test)(window)) {
    search->found.push_back(window);
  }
  // TRUE keeps the enumeration going through every window.
  return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD pid, const WindowTest& test) {
  Search search{pid, &test, {}};
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForTopLevelWindow(DWORD pid, const WindowTest& test, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    std::vector<HWND> found = TopLevelWindows(pid, test);
    if (!found.empty()) return found.front();
    // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps.
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(50);
  }
}

bool HasClassName(HWND window, const wchar_t* className) {
  wchar_t name[64] = {0};
  GetClassNameW(window, name, 64);
  return wcscmp(name, className) == 0;
}
