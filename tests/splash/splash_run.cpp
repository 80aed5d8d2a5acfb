/*
 * Prepares a private folder of program copies, starts them from it, and finds their splash windows
 * by title. SplashFolder owns the folder for its lifetime. StartInFolder launches a copy with that
 * folder as its working folder. The window helpers poll the top-level window list through
 * TopLevelWindows and WaitUntil.
 */
#include "splash_run.h"

#include "sibling_program.h"
#include "top_level_windows.h"

const wchar_t kSplashTitle[] = L"DecompDialog";
const int kSplashWidth = 576;
const int kSplashHeight = 390;

SplashFolder::SplashFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  wchar_t path[MAX_PATH];
  // With 0 as the number, GetTempFileNameW creates an empty file under a unique name; deleting it
  // lets a folder take that same name.
  GetTempFileNameW(base, L"spl", 0, path);
  DeleteFileW(path);
  CreateDirectoryW(path, nullptr);
  path_ = path;
}

SplashFolder::~SplashFolder() {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Only files are deleted; a subfolder left inside makes RemoveDirectoryW fail, and the
      // folder stays.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW(File(found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path_.c_str());
}

bool SplashFolder::AddProgram(const std::wstring& besideTest, const std::wstring& name) {
  return CopyFileW(ProgramBesideSelf(besideTest).c_str(), File(name).c_str(), FALSE) != 0;
}

bool StartInFolder(const SplashFolder& folder, const std::wstring& name,
                   const std::vector<std::wstring>& args, ChildProcess* child,
                   std::string* error, bool captureStderr,
                   std::vector<std::pair<std::wstring, std::wstring>> env) {
  LaunchSpec launch;
  launch.program = folder.File(name);
  launch.args = args;
  launch.workingDir = folder.Path();
  launch.env = std::move(env);
  launch.captureStderr = captureStderr;
  return child->Start(launch, error);
}

namespace {

std::vector<HWND> FindSplashWindows(DWORD pid) {
  return TopLevelWindows(pid, [](HWND window) {
    if (!IsWindowVisible(window)) return false;
    // Longer titles are cut to 63 characters, so only an exact match with kSplashTitle counts.
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    return lstrcmpW(title, kSplashTitle) == 0;
  });
}

}  // namespace

std::vector<HWND> VisibleSplashWindows() { return FindSplashWindows(0); }

HWND WaitForSplashWindow(DWORD pid, DWORD timeoutMs) {
  HWND window = nullptr;
  WaitUntil(
      [&] {
        std::vector<HWND> found = FindSplashWindows(pid);
        // The first match is taken. WaitUntil checks once more at the time-out, so the last poll
        // decides between a window and null.
        window = found.empty() ? nullptr : found.front();
        return window != nullptr;
      },
      timeoutMs);
  return window;
}

DWORD WindowProcess(HWND window) {
  DWORD pid = 0;
  // If the window is gone the call fails and the result stays 0.
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

bool IsAbove(HWND upper, HWND lower) {
  // Walks down from the topmost window; whichever of the two is met first decides, and the result
  // is false when neither is found.
  for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == upper) return true;
    if (w == lower) return false;
  }
  return false;
}

RECT WindowRect(HWND window) {
  RECT rect = {};
  // On failure the rectangle stays all zero.
  GetWindowRect(window, &rect);
  return rect;
}
