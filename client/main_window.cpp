/*
 * Registers and creates the streaming window and routes its messages. WM_CREATE installs the
 * keyboard hook and loads the loading picture before the first paint. Named messages go to their
 * handlers, and every other message is offered to HandleMouseMessage. Launcher commands, the
 * client's delayed commands, confirmed options and retired pushed cursors arrive as private
 * messages on the same UI thread.
 */
#include "main_window.h"

#include "channels/pushed_cursor.h"
#include "client_shutdown.h"
#include "client_window.h"
#include "connection.h"
#include "keyboard_hook.h"
#include "launcher_commands.h"
#include "launcher_notice.h"
#include "loading_picture.h"
#include "option_worker.h"
#include "window_input.h"

HINSTANCE g_hInstance = nullptr;

namespace {

void Paint(HWND window) {
  SetPushedCursor();
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr) {
    // Paints at the screen's size, whatever the window's size.
    PaintLoadingPicture(dc, g_screenWidth, g_screenHeight);
    EndPaint(window, &paint);
  }
}

}  // namespace

bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;  // no CS_DBLCLKS: a second click is a plain click
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(KESTRIO_ICON_RESOURCE));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The light gray brush is what the window shows once the loading picture is dropped.
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  windowClass.lpszClassName = MAIN_WINDOW_CLASS;
  return RegisterClassExW(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance, bool fullScreen) {
  DWORD style = fullScreen ? WS_POPUP : WS_OVERLAPPEDWINDOW;
  // These are outer window sizes, frame included, and the height is the screen's in both cases.
  int width = fullScreen ? g_screenWidth : g_screenWidth + WINDOWED_EXTRA_WIDTH;
  return CreateWindowExW(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, style, 0, 0, width,
                         g_screenHeight, nullptr, nullptr, instance, nullptr);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      InstallKeyboardHook(g_hInstance);
      LoadLoadingPicture(g_screenWidth, g_screenHeight);
      break;
    case WM_PAINT:
      Paint(window);
      break;
    case WM_DESTROY:
      QuitClient();
      return 0;
    case WM_ACTIVATE:
      ForgetModifierKeys();
      break;
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
      NoteMoveSizeLoop(message == WM_ENTERSIZEMOVE);
      break;
    case WM_KEYDOWN:
      if (HandleKeyDown(window, wParam)) return 0;
      break;
    case WM_CLIENT_NOTIFY:
      HandleOwnDelayedCommand(window, wParam, lParam);
      break;
    case WM_CLIENT_COMMAND:
      // A quit has already shut the client down, so the message is not passed on.
      if (HandleLauncherCommand(window, wParam, lParam)) return 0;
      break;
    case WM_OPTION_CONFIRMED:
      RunConfirmedOptions();
      return 0;
    case WM_PUSHED_CURSOR_RETIRED:
      RetirePushedCursor(reinterpret_cast<HCURSOR>(wParam));
      return 0;
    default:
      // Mouse messages still reach DefWindowProc after being turned into input.
      HandleMouseMessage(message, wParam, lParam);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
