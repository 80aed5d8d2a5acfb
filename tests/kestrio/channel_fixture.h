// The side channels in the test program itself, against the stream-host double: a scratch log,
// a window in the launcher's place, the double's side ports in the launch state, a streaming
// window for the pushed cursor, and the shared-data double recording its calls. Everything the
// channels started is stopped again after each test.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "kestrio_run.h"
#include "launcher_stand_in.h"
#include "log_fixture.h"

// The shared-data double's call log for this program; the double reads its settings once per
// process, so every test here shares them. Made by the first ChannelTest's set-up, before
// anything calls the library.
std::wstring SharedDataCallLog();
// The lines of that log from byte `from` on; *end (when given) gets the log's size.
std::vector<std::string> SharedDataCallsSince(size_t from, size_t* end = nullptr);

// Whether `cursor` is still a live cursor (not yet destroyed).
bool CursorAlive(HCURSOR cursor);

// A window of the streaming window's class behaviour for the pushed cursor, on a thread of its
// own with a message loop: it makes the pushed cursor current when it paints and destroys the
// cursors handed back to it. It becomes g_mainWnd while it lives.
class CursorWindow {
 public:
  CursorWindow();
  ~CursorWindow();
  CursorWindow(const CursorWindow&) = delete;
  CursorWindow& operator=(const CursorWindow&) = delete;
  HWND Window() const { return window_; }
  // Waits until the window's thread has handled everything posted to it so far.
  void Sync() const;

 private:
  struct Start {
    CursorWindow* self;
    HANDLE ready;
  };
  static DWORD WINAPI ThreadProc(LPVOID start);
  void Run(HANDLE ready);
  Start start_ = {};
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE thread_ = nullptr;
};

class ChannelTest : public LogFileTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts streamhost.exe with `args` and puts its side ports into the launch state.
  void StartHost(const std::vector<std::wstring>& args);
  std::string LogText() const { return CurrentLogContents(); }
  // The notices the launcher's stand-in received with `code`, their values in order.
  std::vector<long> NoticeValues(WPARAM code) const;
  // Waits until the stand-in has at least `count` notices with `code`.
  bool WaitForNotices(WPARAM code, size_t count, DWORD timeoutMs) const;
  // Record lines of the host for one side channel ("delay" or "cursor").
  size_t SideConnects(const char* channel) const;

  HostDouble host_;
  LauncherStandIn launcher_;
};

// The request bytes the host recorded in one of its lines ("bytes=HEX"), empty when none.
std::string RecordedBytes(const std::string& recordLine);
// Hexadecimal bytes written out with blanks between them, as the host's record writes them.
std::string Squeezed(const std::string& hex);

// Live GDI objects of this process. Wine's GetGuiResources is a stub that returns 0: there the
// count is taken by filling the process's GDI handle table with brushes until it refuses one.
long GdiObjectsInUse();
// The process's threads, from a system snapshot.
int ThreadsOfThisProcess();

// Bytes of every busy block of every heap of the process (the C runtime's included).
size_t HeapBytesInUse();
