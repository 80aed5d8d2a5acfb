/*
 * Registers one window class whose procedure finds each window's context through GWLP_USERDATA,
 * stored from the creation parameter at WM_NCCREATE. Messages from WM_USER through 0xBFFF are
 * forwarded to the context's handler together with the window's name. Both windows share the class
 * and the handler and differ only in their names.
 */
#include "desktop_windows.h"

namespace {

const wchar_t kClassName[] = L"HalvaneDoubleDesktopWindow";

struct WindowContext {
  std::string name;
  const DesktopMessageHandler* handler;
};

LRESULT CALLBACK DesktopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message >= WM_USER && message <= 0xBFFF) {
    const WindowContext* context =
        reinterpret_cast<const WindowContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Tests that the std::function is non-empty, so an empty handler drops messages silently.
    if (context != nullptr && *context->handler) {
      (*context->handler)(context->name, message, wParam, lParam);
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateOne(HINSTANCE instance, const wchar_t* title, WindowContext* context) {
  return CreateWindowExW(0, kClassName, title, WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                         instance, context);
}

}  // namespace

bool CreateDesktopWindows(HINSTANCE instance, const DesktopMessageHandler* handler,
                          DesktopWindows* windows) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DesktopWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kClassName;
  // Registration fails when the class already exists, so a second call returns false.
  if (RegisterClassExW(&windowClass) == 0) return false;
  // The contexts live as long as the windows, that is, as the process.
  static WindowContext portal{"portal", nullptr};
  static WindowContext login{"login", nullptr};
  portal.handler = handler;
  login.handler = handler;
  windows->portal = CreateOne(instance, L"Halvane portal", &portal);
  windows->login = CreateOne(instance, L"Halvane login", &login);
  return windows->portal != nullptr && windows->login != nullptr;
}
