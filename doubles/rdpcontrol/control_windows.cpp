/*
 * Registers the two window classes on first use and creates their windows, each carrying its
 * RdpControl in GWLP_USERDATA from the creation parameter. The command window is parented to
 * HWND_MESSAGE. It turns posted WM_RAISE_NEXT and WM_TCP_CONNECT_DONE messages, and WM_COPYDATA
 * commands, into calls on the control. The in-place window only tells the control of key presses
 * and otherwise behaves as a default window.
 */
#include "control_windows.h"

#include <string>

#include "rdp_control.h"
#include "server_objects.h"
#include "tcp_connect.h"

namespace {

const wchar_t kCommandClass[] = L"RdpControlDoubleCommands";
const wchar_t kInPlaceClass[] = L"RdpControlDoubleWindow";

RdpControl* ControlOf(HWND window) {
  return reinterpret_cast<RdpControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Called on WM_NCCREATE, whose lParam carries CREATESTRUCTW; messages before it find no control
// and go straight to DefWindowProcW.
void Attach(HWND window, LPARAM createParams) {
  const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(createParams);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

LRESULT CALLBACK CommandProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) Attach(window, lParam);
  RdpControl* control = ControlOf(window);
  if (control != nullptr) {
    switch (message) {
      case WM_RAISE_NEXT:
        control->RaiseNext();
        return 0;
      case WM_TCP_CONNECT_DONE:
        // wParam is read as the socket and lParam as a 32-bit result.
        control->ConnectDone(static_cast<SOCKET>(wParam), static_cast<LONG>(lParam));
        return 0;
      case WM_COPYDATA: {
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data == nullptr || data->dwData != CONTROL_COMMAND_TAG) return FALSE;
        // Exactly cbData bytes are taken, since the command has no NUL; the reply is TRUE only
        // when the control accepts it.
        return control->Command(std::string(static_cast<const char*>(data->lpData), data->cbData)) ? TRUE : FALSE;
      }
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK InPlaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) Attach(window, lParam);
  RdpControl* control = ControlOf(window);
  // Key presses are reported to the control and still passed on to DefWindowProcW.
  if (control != nullptr && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)) {
    control->KeyReachedWindow(message, wParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterOnce(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // A class already registered in this module keeps its first procedure and brush.
  if (GetClassInfoExW(ServerModule(), name, &windowClass)) return;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = ServerModule();
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
}

}  // namespace

HWND CreateCommandWindow(RdpControl* control) {
  RegisterOnce(kCommandClass, CommandProc, nullptr);
  return CreateWindowExW(0, kCommandClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ServerModule(), control);
}

HWND CreateInPlaceWindow(RdpControl* control, HWND parent, const RECT& rect) {
  RegisterOnce(kInPlaceClass, InPlaceProc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  return CreateWindowExW(0, kInPlaceClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, rect.left,
                         rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, ServerModule(),
                         control);
}
