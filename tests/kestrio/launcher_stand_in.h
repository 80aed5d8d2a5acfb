// A window in the launcher's place, on a thread of its own, that records every WM_CLIENT_NOTIFY
// it receives with the time it was posted (GetMessageTime).
#pragma once

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

struct ReceivedNotice {
  WPARAM code;
  LPARAM value;
  DWORD postedAt;  // GetTickCount scale
};

// The notices a running client sends on its own every second or two (network delay, downstream
// rate, bad network, frame loss), as opposed to those that mark an event.
bool IsPeriodicReport(WPARAM code);

class LauncherStandIn {
 public:
  LauncherStandIn();
  ~LauncherStandIn();
  LauncherStandIn(const LauncherStandIn&) = delete;
  LauncherStandIn& operator=(const LauncherStandIn&) = delete;

  HWND Window() const { return window_; }
  std::vector<ReceivedNotice> Notices() const;
  // Waits until at least `count` notices arrived; false after `timeoutMs`.
  bool WaitForNotices(size_t count, DWORD timeoutMs) const;
  // The same for the notices that are no periodic report.
  std::vector<ReceivedNotice> EventNotices() const;
  bool WaitForEventNotices(size_t count, DWORD timeoutMs) const;
  // Waits until the window has taken every notice posted to it before this call: a marker
  // posted now is queued behind them. After it, Notices() holds all of them, and a notice not
  // there was not posted. False after `timeoutMs`.
  bool Settle(DWORD timeoutMs = 10000);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Run(HANDLE ready);

  HWND window_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<ReceivedNotice> notices_;
  LONG markersPosted_ = 0;
  LONG markersTaken_ = 0;
};
