// Runs Brimlo.exe the way the setup package does: a copy in a folder of its own, started with
// that folder as its working folder, observed from outside through its window.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "process_runner.h"

// The splash's window title, which is also its form's name.
extern const wchar_t kSplashTitle[];
extern const int kSplashWidth;
extern const int kSplashHeight;

// A new folder under the temporary folder; removes what it holds when it goes, so children that
// run from it must have ended by then (declare it before them).
class SplashFolder {
 public:
  SplashFolder();
  ~SplashFolder();
  SplashFolder(const SplashFolder&) = delete;
  SplashFolder& operator=(const SplashFolder&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  // Copies a program that stands beside the test program into the folder under `name`.
  bool AddProgram(const std::wstring& besideTest, const std::wstring& name);

 private:
  std::wstring path_;
};

// Starts the folder's program `name` (a copy of Brimlo.exe or a stand-in) in the folder.
bool StartInFolder(const SplashFolder& folder, const std::wstring& name,
                   const std::vector<std::wstring>& args, ChildProcess* child,
                   std::string* error, bool captureStderr = false,
                   std::vector<std::pair<std::wstring, std::wstring>> env = {});

// The visible splash windows on the screen, of any process.
std::vector<HWND> VisibleSplashWindows();
// The visible splash window of one process, once it shows; null after the time-out.
HWND WaitForSplashWindow(DWORD pid, DWORD timeoutMs);
DWORD WindowProcess(HWND window);
// True when `upper` lies above `lower` in the z-order of top-level windows.
bool IsAbove(HWND upper, HWND lower);
RECT WindowRect(HWND window);
// Polls `done` every 20 ms until it holds or the time runs out.
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeoutMs) return done();
    Sleep(20);
  }
}
