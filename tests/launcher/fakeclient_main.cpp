// fakeclient.exe: a stand-in for the streaming client, to prove the launcher double on.
//
//   fakeclient.exe [--box-on CODE] [--quit-on CODE] [--exit-code N] [--fail-start N]
//                  [--hide-window 1] [--desktop-notices 1]
//
// Like the real client it makes a window of class "windowclass", stores it in the
// shared-data library (SetKestrioWnd; not with --hide-window), takes the launcher's window
// from there and posts it 0x1003 with 0 (started). With --desktop-notices it first posts
// the remote-desktop client's notices for a slot without settings to the login and portal
// windows that the library answers. Every
// WM_CLIENT_COMMAND it receives it reports back (FAKE_NOTICE_COMMAND_SEEN). On command
// --box-on it shows a yes/no box, owned by its window when the command's value is
// non-zero and without owner otherwise, and reports the answer (FAKE_NOTICE_BOX_ANSWERED).
// On command --quit-on it posts 0x1003 with 1 (stopped) and ends with --exit-code.
// --fail-start N posts 0x1003 with 3 (start failed) and ends with N at once, before any
// window exists.
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>

#include <string>

#include "fake_client.h"
#include "launcher_messages.h"
#include "shared_data.h"

namespace {

const UINT kClientStatus = 0x1003;
enum { kStarted = 0, kStopped = 1, kStartFailed = 3 };

struct FakeSettings {
  bool hasBoxCode = false;
  WPARAM boxCode = 0;
  bool hasQuitCode = false;
  WPARAM quitCode = 0;
  int exitCode = 0;
  bool failStart = false;
  int failStartCode = 0;
  bool hideWindow = false;
  bool desktopNotices = false;
};

FakeSettings g_settings;
HWND g_launcher = nullptr;

void Notify(WPARAM code, LPARAM value) {
  if (g_launcher != nullptr) PostMessageW(g_launcher, WM_CLIENT_NOTIFY, code, value);
}

FakeSettings ReadSettings() {
  FakeSettings settings;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv != nullptr && i + 1 < argc; i += 2) {
    std::wstring name = argv[i];
    unsigned long number = wcstoul(argv[i + 1], nullptr, 0);
    if (name == L"--box-on") {
      settings.hasBoxCode = true;
      settings.boxCode = number;
    } else if (name == L"--quit-on") {
      settings.hasQuitCode = true;
      settings.quitCode = number;
    } else if (name == L"--exit-code") {
      settings.exitCode = static_cast<int>(number);
    } else if (name == L"--hide-window") {
      settings.hideWindow = number != 0;
    } else if (name == L"--desktop-notices") {
      settings.desktopNotices = number != 0;
    } else if (name == L"--fail-start") {
      settings.failStart = true;
      settings.failStartCode = static_cast<int>(number);
    }
  }
  LocalFree(argv);
  return settings;
}

void OnCommand(HWND window, WPARAM code, LPARAM value) {
  Notify(FAKE_NOTICE_COMMAND_SEEN, static_cast<LPARAM>(code));
  if (g_settings.hasBoxCode && code == g_settings.boxCode) {
    int answer = MessageBoxW(value != 0 ? window : nullptr, FAKE_BOX_TEXT, FAKE_BOX_CAPTION,
                             MB_YESNO | MB_SYSTEMMODAL);
    Notify(FAKE_NOTICE_BOX_ANSWERED, answer);
  }
  if (g_settings.hasQuitCode && code == g_settings.quitCode) {
    Notify(kClientStatus, kStopped);
    PostQuitMessage(g_settings.exitCode);
  }
}

LRESULT CALLBACK FakeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIENT_COMMAND) {
    OnCommand(window, wParam, lParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  g_settings = ReadSettings();
  g_launcher = GetHalvaneWnd();
  if (g_settings.desktopNotices) {
    PostMessageW(GetLoginOperateWnd(), WM_USER + 3, 0, 0);
    PostMessageW(GetPortalWnd(), WM_USER + 1, 1, 0);
  }
  if (g_settings.failStart) {
    Notify(kClientStatus, kStartFailed);
    return g_settings.failStartCode;
  }

  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = FakeWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = L"windowclass";
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, L"windowclass", L"Norvex", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 2;
  if (!g_settings.hideWindow) SetKestrioWnd(window);

  Notify(kClientStatus, kStarted);
  ShowWindow(window, SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
