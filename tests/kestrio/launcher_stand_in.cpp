/*
 * Stands in for the launcher's window so tests can see the notices a client posts to it. The
 * constructor starts a thread that creates a hidden window and runs its message loop. That loop
 * records each WM_CLIENT_NOTIFY under the mutex. Test threads read copies of those records, or
 * poll them until a count or a settle marker arrives. The destructor closes the window, which ends
 * the loop, then joins the thread.
 */
#include "launcher_stand_in.h"

#include "launcher_notice.h"

namespace {
const wchar_t kClassName[] = L"KestrioTestLauncherStandIn";
// Posted by Settle; its wParam counts the markers.
const UINT kSettleMarker = WM_APP + 1;
// Room for the notices of the longest run, taken up front: a test that counts the process's
// heap around thousands of notices does not count the stand-in's records growing.
const size_t kNoticeRoom = 8192;
}

bool IsPeriodicReport(WPARAM code) {
  return code == CLIENT_NOTICE_NETWORK_DELAY || code == CLIENT_NOTICE_DOWNSTREAM_RATE ||
         code == CLIENT_NOTICE_BAD_NETWORK || code == CLIENT_NOTICE_FRAME_LOSS;
}

LauncherStandIn::LauncherStandIn() {
  notices_.reserve(kNoticeRoom);
  // Manual-reset event: the constructor blocks on it until Run has set window_, so Window() and
  // Settle see the handle once construction returns.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, ready] { Run(ready); });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

LauncherStandIn::~LauncherStandIn() {
  // WM_CLOSE leads to DestroyWindow, then WM_DESTROY, then PostQuitMessage, which makes
  // GetMessageW return 0 so the join below can finish.
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void LauncherStandIn::Run(HANDLE ready) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassW(&windowClass);  // fails harmlessly when a previous stand-in registered it
  window_ = CreateWindowExW(0, kClassName, L"launcher stand-in", WS_POPUP, 0, 0, 1, 1, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
  // Signalled before the null check, so a failed CreateWindowExW still releases the constructor,
  // leaving window_ null.
  SetEvent(ready);
  if (window_ == nullptr) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Posted messages are taken here, before dispatch, so WindowProc never sees notices or
    // markers.
    if (message.message == WM_CLIENT_NOTIFY) {
      std::lock_guard<std::mutex> lock(mutex_);
      notices_.push_back({message.wParam, message.lParam, static_cast<DWORD>(message.time)});
      continue;
    }
    if (message.message == kSettleMarker) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Markers leave the queue in the order Settle posted them, so the latest wParam is the
      // highest marker taken.
      markersTaken_ = static_cast<LONG>(message.wParam);
      continue;
    }
    DispatchMessageW(&message);
  }
}

LRESULT CALLBACK LauncherStandIn::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<ReceivedNotice> LauncherStandIn::Notices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notices_;
}

bool LauncherStandIn::WaitForNotices(size_t count, DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  for (;;) {
    if (Notices().size() >= count) return true;
    // Unsigned subtraction stays correct across a GetTickCount wraparound.
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
}

bool LauncherStandIn::Settle(DWORD timeoutMs) {
  LONG marker = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    marker = ++markersPosted_;
  }
  if (!PostMessageW(window_, kSettleMarker, static_cast<WPARAM>(marker), 0)) return false;
  DWORD start = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Marker 3 taken means markers 1 and 2, and every notice queued before them, were recorded.
      if (markersTaken_ >= marker) return true;
    }
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(1);
  }
}

std::vector<ReceivedNotice> LauncherStandIn::EventNotices() const {
  std::vector<ReceivedNotice> events;
  for (const ReceivedNotice& notice : Notices()) {
    if (!IsPeriodicReport(notice.code)) events.push_back(notice);
  }
  return events;
}

bool LauncherStandIn::WaitForEventNotices(size_t count, DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  for (;;) {
    if (EventNotices().size() >= count) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
}
