#include "window_input.h"

#include "client_shutdown.h"
#include "client_window.h"
#include "control_requests.h"
#include "game_mode_switch.h"
#include "input_packets.h"
#include "input_sender.h"
#include "log_file.h"
#include "switch_throttle.h"

namespace {

// The client-area position of a mouse message, as the host takes it: both words unsigned.
int MouseX(LPARAM lParam) { return LOWORD(lParam); }
int MouseY(LPARAM lParam) { return HIWORD(lParam); }

void SendButton(LPARAM lParam, int button, int action) {
  SendMouseButtonInput(MouseX(lParam), MouseY(lParam), button, action);
}

bool Held(int virtualKey) { return GetKeyState(virtualKey) < 0; }

// Ctrl+Alt+Shift toggles the game mode on the host.
void ToggleGameMode(void) {
  if (PassSwitchThrottle(GAME_MODE_SWITCH_INTERVAL_MS)) Switch23DMode();
}

// Pause after an IDR request, so that held keys do not flood the host with requests.
const DWORD kIdrRequestPauseMs = 100;

// Between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE. UI thread only.
bool g_inMoveSizeLoop = false;

}  // namespace

bool HandleMouseMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      // In 3D game mode the mouse thread sends relative moves instead.
      if (g_gameMode3D == 0) SendMouseMoveAbsInput(MouseX(lParam), MouseY(lParam));
      return true;
    case WM_LBUTTONDOWN: SendButton(lParam, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_DOWN); return true;
    case WM_LBUTTONUP: SendButton(lParam, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_UP); return true;
    case WM_RBUTTONDOWN: SendButton(lParam, INPUT_MOUSE_BUTTON_RIGHT, INPUT_MOUSE_BUTTON_DOWN); return true;
    case WM_RBUTTONUP: SendButton(lParam, INPUT_MOUSE_BUTTON_RIGHT, INPUT_MOUSE_BUTTON_UP); return true;
    case WM_MBUTTONDOWN: SendButton(lParam, INPUT_MOUSE_BUTTON_MIDDLE, INPUT_MOUSE_BUTTON_DOWN); return true;
    case WM_MBUTTONUP: SendButton(lParam, INPUT_MOUSE_BUTTON_MIDDLE, INPUT_MOUSE_BUTTON_UP); return true;
    case WM_MOUSEWHEEL: {
      int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      SendMouseWheelInput(delta, delta);
      return true;
    }
    default:
      return false;
  }
}

void NoteMoveSizeLoop(bool inside) { g_inMoveSizeLoop = inside; }

void DispatchMouseMessagesMadeBy(DWORD time) {
  HWND window = g_mainWnd;
  if (window == nullptr || g_inMoveSizeLoop) return;
  MSG message;
  while (PeekMessageW(&message, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
    // A quit message waits (the key before this one quit the client): PeekMessage hands it out
    // whatever range it is asked for, ahead of input. It stays for the message loop.
    if (message.message < WM_MOUSEFIRST || message.message > WM_MOUSELAST) return;
    // Tick counts wrap: the difference says which came first.
    if (static_cast<LONG>(message.time - time) > 0) return;
    // The first of its kind is the one just seen: what comes in meanwhile queues behind it,
    // except a quit that a sent message's procedure posted in the meantime, which is put back.
    if (!PeekMessageW(&message, window, message.message, message.message, PM_REMOVE)) return;
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    DispatchMessageW(&message);
  }
}

bool HandleKeyDown(HWND window, WPARAM virtualKey) {
  switch (virtualKey) {
    case VK_RETURN:
      if (Held(VK_CONTROL) && Held(VK_SHIFT)) {
        QuitClient();
        return true;
      }
      return false;
    case VK_SHIFT:
      if (Held(VK_RETURN) && Held(VK_CONTROL)) {
        QuitClient();
        return true;
      }
      if (Held(VK_CONTROL) && Held(VK_MENU)) ToggleGameMode();
      return false;
    case VK_CONTROL:
      if (Held(VK_RETURN) && Held(VK_SHIFT)) {
        QuitClient();
        return true;
      }
      if (Held(VK_SHIFT) && Held(VK_MENU)) ToggleGameMode();
      return false;
    case VK_F5:
      if (Held(VK_CONTROL)) {
        SendIdrRequest();
        Sleep(kIdrRequestPauseMs);
      }
      return false;
    default:
      return false;
  }
}
