// taskbar.exe: a stand-in for the Windows taskbar, so that a test sees what a program does to
// it. It makes a top-level "Shell_TrayWnd" window and a top-level "Button" window (the Start
// button), both shown, always on top and off the screen, so that they are the ones that
// FindWindow finds first and they cover nothing. It records every change of their visibility:
//
//   taskbar.exe --record FILE
//
//   ready tray=0x... button=0x... t=TICK     both windows exist
//   tray shown|hidden t=TICK                 (TICK: the system's millisecond tick count)
//   button shown|hidden t=TICK
//
// It ends when either window is closed (WM_CLOSE), or when killed.
#include <windows.h>
#include <shellapi.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace {

HANDLE g_record = INVALID_HANDLE_VALUE;
WNDPROC g_buttonProc = nullptr;

void Record(const std::string& text) {
  char tick[40];
  snprintf(tick, sizeof tick, " t=%llu\n", static_cast<unsigned long long>(GetTickCount64()));
  std::string line = text + tick;
  DWORD written = 0;
  WriteFile(g_record, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void RecordVisibility(const char* name, const WINDOWPOS* position) {
  if (position->flags & SWP_SHOWWINDOW) Record(std::string(name) + " shown");
  if (position->flags & SWP_HIDEWINDOW) Record(std::string(name) + " hidden");
}

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED) RecordVisibility("tray", reinterpret_cast<const WINDOWPOS*>(lParam));
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED) RecordVisibility("button", reinterpret_cast<const WINDOWPOS*>(lParam));
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return CallWindowProcW(g_buttonProc, window, message, wParam, lParam);
}

std::string Hex(HWND window) {
  char text[24];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3 || lstrcmpW(argv[1], L"--record") != 0) return 2;
  g_record = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LocalFree(argv);
  if (g_record == INVALID_HANDLE_VALUE) return 2;

  WNDCLASSEXW trayClass = {};
  trayClass.cbSize = sizeof trayClass;
  trayClass.lpfnWndProc = TrayProc;
  trayClass.hInstance = instance;
  trayClass.lpszClassName = L"Shell_TrayWnd";
  if (RegisterClassExW(&trayClass) == 0) return 3;
  const DWORD exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  HWND tray = CreateWindowExW(exStyle, L"Shell_TrayWnd", L"", WS_POPUP, -400, -100, 300, 30, nullptr, nullptr,
                              instance, nullptr);
  HWND button = CreateWindowExW(exStyle, L"Button", L"Start", WS_POPUP | BS_PUSHBUTTON, -100, -100, 60, 30, nullptr,
                                nullptr, instance, nullptr);
  if (tray == nullptr || button == nullptr) return 3;
  g_buttonProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc)));
  ShowWindow(tray, SW_SHOWNOACTIVATE);
  ShowWindow(button, SW_SHOWNOACTIVATE);
  Record("ready tray=" + Hex(tray) + " button=" + Hex(button));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CloseHandle(g_record);
  return 0;
}
