/*
 * Registers a window class and creates a hidden window whose procedure hands each WM_CLIENT_NOTIFY
 * to a caller's handler. The handler's pointer comes in as the creation parameter and is kept in
 * the window's user data.
 */
#include "notice_window.h"

#include "launcher_messages.h"

namespace {

const wchar_t kClassName[] = L"HalvaneDoubleWindow";

LRESULT CALLBACK NoticeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // Stored at WM_NCCREATE so the pointer is in place before any later message reaches this
    // procedure.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_CLIENT_NOTIFY) {
    const NoticeHandler* handler =
        reinterpret_cast<const NoticeHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // A null pointer or an empty function is skipped; the notice is still answered with 0.
    if (handler != nullptr && *handler) (*handler)(wParam, lParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HWND CreateNoticeWindow(HINSTANCE instance, const NoticeHandler* handler) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = NoticeWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  // Registering the same class name again for this instance fails, so a second call returns null.
  if (RegisterClassExW(&windowClass) == 0) return nullptr;
  // A real top-level window, never shown: the client only needs somewhere to post to.
  return CreateWindowExW(0, kClassName, L"Halvane", WS_OVERLAPPED, 0, 0, 200, 100, nullptr,
                         nullptr, instance, const_cast<NoticeHandler*>(handler));
}
