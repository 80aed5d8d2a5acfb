#include "keyboard_hook.h"

#include "control_packet.h"
#include "input_packets.h"
#include "input_sender.h"
#include "log_file.h"
#include "system_key_options.h"
#include "window_input.h"

HHOOK g_HookHwnd = nullptr;

namespace {

// Keys whose downs and ups are noted in the debugger output.
bool IsNotedKey(DWORD key) {
  switch (key) {
    case VK_LWIN: case VK_RWIN:
    case VK_LSHIFT: case VK_RSHIFT:
    case VK_LMENU: case VK_RMENU:
    case VK_LCONTROL: case VK_RCONTROL:
    case VK_RETURN:
      return true;
    default:
      return false;
  }
}

// Ctrl and Shift as the hook has seen them go down and up (UI thread only: the hook and the
// window procedure run there). A low-level hook runs before a key reaches any thread's queue,
// and under Wine before the desktop's own key state has the keys that came just before; the
// hook sees the keys of its desktop in order, so it keeps its own. A key already down when the
// record was started afresh is found in the desktop's state.
bool g_ctrlDown[2] = {false, false};   // left, right
bool g_shiftDown[2] = {false, false};

void NoteModifier(DWORD key, bool down) {
  switch (key) {
    case VK_LCONTROL: case VK_CONTROL: g_ctrlDown[0] = down; break;
    case VK_RCONTROL: g_ctrlDown[1] = down; break;
    case VK_LSHIFT: case VK_SHIFT: g_shiftDown[0] = down; break;
    case VK_RSHIFT: g_shiftDown[1] = down; break;
    default: break;
  }
}

bool CtrlAndShiftHeld() {
  bool ctrl = g_ctrlDown[0] || g_ctrlDown[1] || GetAsyncKeyState(VK_CONTROL) < 0;
  bool shift = g_shiftDown[0] || g_shiftDown[1] || GetAsyncKeyState(VK_SHIFT) < 0;
  return ctrl && shift;
}

// What a key sends, held while the mouse messages made before it are dispatched.
struct HeldKey {
  DWORD time;
  int action;
  int virtualKey;
  int option;
};

// A call of the hook that comes in while an earlier one dispatches mouse messages (the thread's
// sent messages go first in any PeekMessage) is for a key made after that one: it waits here and
// goes after it, in order. UI thread only.
enum { KEYS_HELD_MAX = 64 };
HeldKey g_heldKeys[KEYS_HELD_MAX];
int g_heldCount = 0;
bool g_dispatchingMouse = false;

void QueueKey(const HeldKey& key) {
  if (key.action != 0) SendKeyboardInput(key.action, key.virtualKey);
  if (key.option == SPECIAL_OPTION_ALT_TAB) SendAltTabOption();
  if (key.option == SPECIAL_OPTION_CTRL_SHIFT_ESC) SendCtrlShiftEscOption();
}

// Queues what `key` sends behind the window's mouse messages made no later than the key.
void QueueBehindEarlierMouse(const HeldKey& key) {
  if (g_dispatchingMouse) {
    if (g_heldCount < KEYS_HELD_MAX) {
      g_heldKeys[g_heldCount++] = key;
    } else {
      QueueKey(key);
    }
    return;
  }
  g_dispatchingMouse = true;
  g_heldKeys[0] = key;
  g_heldCount = 1;
  for (int i = 0; i < g_heldCount; i++) {
    DispatchMouseMessagesMadeBy(g_heldKeys[i].time);
    QueueKey(g_heldKeys[i]);
  }
  g_heldCount = 0;
  g_dispatchingMouse = false;
}

}  // namespace

KeyDecision DecideKeyEvent(int code, WPARAM message, DWORD virtualKey, DWORD flags,
                           bool ctrlAndShiftHeld) {
  KeyDecision decision = {0, 0, false, nullptr, nullptr};
  if (code != HC_ACTION) return decision;
  const bool alt = (flags & LLKHF_ALTDOWN) != 0;
  if (message == WM_KEYUP || message == WM_SYSKEYUP) {
    decision.sendAction = INPUT_KEY_UP;
    if (IsNotedKey(virtualKey)) decision.debugText = "key is up";
    return decision;
  }
  if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return decision;

  // Every key down reaches the host, the swallowed ones too.
  decision.sendAction = INPUT_KEY_DOWN;
  if (IsNotedKey(virtualKey)) decision.debugText = "key is down";
  if (virtualKey == VK_TAB && alt) {
    decision.option = SPECIAL_OPTION_ALT_TAB;
    decision.logText = "ALT+TAB is disabled";
    decision.swallow = true;
  } else if (virtualKey == VK_F4 && alt) {
    decision.logText = "ALT+F4 is disabled";
    decision.swallow = true;
  } else if (virtualKey == VK_ESCAPE && alt) {
    decision.logText = "ALT+ESC is disabled";
    decision.swallow = true;
  } else if (virtualKey == VK_ESCAPE && ctrlAndShiftHeld) {
    decision.option = SPECIAL_OPTION_CTRL_SHIFT_ESC;
    decision.logText = "CTRL+shift+ESC is disabled";
    decision.swallow = true;
  } else if (virtualKey == VK_LWIN || virtualKey == VK_RWIN) {
    decision.logText = "windows key is down \n";
    decision.swallow = true;
  }
  return decision;
}

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM message, LPARAM event) {
  if (code != HC_ACTION) return CallNextHookEx(g_HookHwnd, code, message, event);
  const KBDLLHOOKSTRUCT* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(event);
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) NoteModifier(key->vkCode, true);
  if (message == WM_KEYUP || message == WM_SYSKEYUP) NoteModifier(key->vkCode, false);
  bool ctrlAndShiftHeld = key->vkCode == VK_ESCAPE && CtrlAndShiftHeld();
  KeyDecision decision = DecideKeyEvent(code, message, key->vkCode, key->flags, ctrlAndShiftHeld);

  if (decision.sendAction != 0 || decision.option != 0) {
    QueueBehindEarlierMouse(
        {key->time, decision.sendAction, static_cast<int>(key->vkCode), decision.option});
  }
  if (decision.debugText != nullptr) OutputDebugStringA(decision.debugText);
  if (decision.logText != nullptr) OnLogMessage("%s", decision.logText);
  if (decision.swallow) return 1;
  return CallNextHookEx(g_HookHwnd, code, message, event);
}

void ForgetModifierKeys(void) {
  g_ctrlDown[0] = g_ctrlDown[1] = false;
  g_shiftDown[0] = g_shiftDown[1] = false;
}

bool InstallKeyboardHook(HINSTANCE instance) {
  if (!StartInputSender()) {
    OnLogMessage("input sender thread not started, input is sent directly \n");
  }
  g_HookHwnd = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, instance, 0);
  if (g_HookHwnd == nullptr) {
    OnLogMessage("SetWindowsHookEx g_HookHwnd is NULL \n");
    return false;
  }
  return true;
}
