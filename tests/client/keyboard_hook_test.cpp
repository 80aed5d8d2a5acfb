// The keyboard hook and its sender: the hook's decision for every combination (Wine does not
// set the Alt flag of low-level events reliably, so the flag is given here), a sender whose
// thread cannot be created (input then sent directly, in order), the packets that
// leave in the order of the keys, every packet freed whether it was sent or not, a hook that
// returns at once while a game-mode switch waits for the host's reply, a Ctrl or Shift the hook
// saw go down forgotten when the window's activation changes, a click made before a key
// leaving before it when the window's thread takes the click late (but for the button-up of the
// window's own move loop), and a sender that cannot send
// while keys pile up: ups are kept, downs dropped, each overflow logged once.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_window.h"
#include "control_mutex_holder.h"
#include "control_packet.h"
#include "control_stream.h"
#include "control_test_server.h"
#include "free_counter.h"
#include "game_mode_switch.h"
#include "input_packets.h"
#include "input_sender.h"
#include "keyboard_hook.h"
#include "log_file.h"
#include "log_fixture.h"
#include "loopback_control_stream.h"
#include "main_window.h"
#include "option_worker.h"
#include "switch_throttle.h"
#include "system_key_options.h"

namespace {

TEST(KeyboardHookTest, TheDecisionForEachKeyAndCombination) {
  const DWORD alt = LLKHF_ALTDOWN;
  struct Case {
    const char* name;
    int code;
    WPARAM message;
    DWORD key;
    DWORD flags;
    bool ctrlAndShift;
    int send;
    int option;
    bool swallow;
    const char* log;
    const char* debug;
  } cases[] = {
      {"a letter down", HC_ACTION, WM_KEYDOWN, 'A', 0, false, INPUT_KEY_DOWN, 0, false, nullptr, nullptr},
      {"a letter up", HC_ACTION, WM_KEYUP, 'A', 0, false, INPUT_KEY_UP, 0, false, nullptr, nullptr},
      {"Alt+Tab", HC_ACTION, WM_SYSKEYDOWN, VK_TAB, alt, false, INPUT_KEY_DOWN,
       SPECIAL_OPTION_ALT_TAB, true, "ALT+TAB is disabled", nullptr},
      {"Tab up with Alt passes", HC_ACTION, WM_SYSKEYUP, VK_TAB, alt, false, INPUT_KEY_UP, 0,
       false, nullptr, nullptr},
      {"Tab without Alt", HC_ACTION, WM_KEYDOWN, VK_TAB, 0, false, INPUT_KEY_DOWN, 0, false,
       nullptr, nullptr},
      {"Alt+F4", HC_ACTION, WM_SYSKEYDOWN, VK_F4, alt, false, INPUT_KEY_DOWN, 0, true,
       "ALT+F4 is disabled", nullptr},
      {"F4 alone", HC_ACTION, WM_KEYDOWN, VK_F4, 0, false, INPUT_KEY_DOWN, 0, false, nullptr, nullptr},
      {"Alt+Esc", HC_ACTION, WM_SYSKEYDOWN, VK_ESCAPE, alt, true, INPUT_KEY_DOWN, 0, true,
       "ALT+ESC is disabled", nullptr},
      {"Ctrl+Shift+Esc", HC_ACTION, WM_KEYDOWN, VK_ESCAPE, 0, true, INPUT_KEY_DOWN,
       SPECIAL_OPTION_CTRL_SHIFT_ESC, true, "CTRL+shift+ESC is disabled", nullptr},
      {"Esc alone (or Ctrl+Esc)", HC_ACTION, WM_KEYDOWN, VK_ESCAPE, 0, false, INPUT_KEY_DOWN, 0,
       false, nullptr, nullptr},
      {"left Windows key", HC_ACTION, WM_KEYDOWN, VK_LWIN, 0, false, INPUT_KEY_DOWN, 0, true,
       "windows key is down \n", "key is down"},
      {"right Windows key", HC_ACTION, WM_KEYDOWN, VK_RWIN, 0, false, INPUT_KEY_DOWN, 0, true,
       "windows key is down \n", "key is down"},
      {"Windows key up passes", HC_ACTION, WM_KEYUP, VK_LWIN, 0, false, INPUT_KEY_UP, 0, false,
       nullptr, "key is up"},
      {"left Shift is noted", HC_ACTION, WM_KEYDOWN, VK_LSHIFT, 0, false, INPUT_KEY_DOWN, 0,
       false, nullptr, "key is down"},
      {"right Ctrl is noted", HC_ACTION, WM_KEYUP, VK_RCONTROL, 0, false, INPUT_KEY_UP, 0, false,
       nullptr, "key is up"},
      {"left Alt is noted", HC_ACTION, WM_SYSKEYDOWN, VK_LMENU, alt, false, INPUT_KEY_DOWN, 0,
       false, nullptr, "key is down"},
      {"Enter is noted", HC_ACTION, WM_KEYDOWN, VK_RETURN, 0, false, INPUT_KEY_DOWN, 0, false,
       nullptr, "key is down"},
      {"not an action", 3, WM_KEYDOWN, 'A', 0, false, 0, 0, false, nullptr, nullptr},
      {"another message", HC_ACTION, WM_CHAR, 'A', 0, false, 0, 0, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecision decision = DecideKeyEvent(c.code, c.message, c.key, c.flags, c.ctrlAndShift);
    EXPECT_EQ(decision.sendAction, c.send);
    EXPECT_EQ(decision.option, c.option);
    EXPECT_EQ(decision.swallow, c.swallow);
    EXPECT_STREQ(decision.logText, c.log);
    EXPECT_STREQ(decision.debugText, c.debug);
  }
}

// --- The sender, watched.

std::mutex g_sentMutex;
std::vector<std::vector<uint8_t>> g_sent;
std::vector<void*> g_sentBuffers;

int WatchedSend(short length, const void* data) {
  {
    std::lock_guard<std::mutex> lock(g_sentMutex);
    g_sent.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    g_sentBuffers.push_back(const_cast<void*>(data));
  }
  TrackFrees(const_cast<void*>(data));  // its free is counted, not carried out
  return SendEnetMessageLocked(length, data);
}

std::vector<std::vector<uint8_t>> Sent() {
  std::lock_guard<std::mutex> lock(g_sentMutex);
  return g_sent;
}

bool WaitForSent(size_t count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (Sent().size() < count) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(2);
  }
  return true;
}

std::vector<uint8_t> KeyPacket(int action, int key) {
  uint8_t* packet = GetKeyboardPacket(action, key);
  std::vector<uint8_t> bytes(packet, packet + CONTROL_PACKET_KEYBOARD.size);
  free(packet);
  return bytes;
}

std::vector<uint8_t> OptionPacket(unsigned short option) {
  unsigned char* packet = GetSpecialOptionPacket(option, 0);
  std::vector<uint8_t> bytes(packet, packet + CONTROL_PACKET_SPECIAL_OPTION.size);
  free(packet);
  return bytes;
}

LRESULT Hook(WPARAM message, DWORD key, DWORD flags, DWORD time = 0) {
  KBDLLHOOKSTRUCT event = {};
  event.vkCode = key;
  event.flags = flags;
  event.time = time;
  return KeyboardHookProc(HC_ACTION, message, reinterpret_cast<LPARAM>(&event));
}

void ForgetSent() {
  std::lock_guard<std::mutex> lock(g_sentMutex);
  g_sent.clear();
  g_sentBuffers.clear();
}

// Every packet that went to the send was freed exactly once.
void ExpectEveryPacketFreedOnce() {
  std::vector<void*> buffers;
  {
    std::lock_guard<std::mutex> lock(g_sentMutex);
    buffers = g_sentBuffers;
  }
  for (void* buffer : buffers) {
    for (int i = 0; i < 200 && FreeCount(buffer) == 0; i++) Sleep(5);
    EXPECT_EQ(FreeCount(buffer), 1) << "a packet kept or freed twice";
  }
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// --- First of the cases that start the sender, while its thread has never run: the thread
// cannot be created. The window's creation logs it once, and from then on every key, click and
// wheel turn goes to the host at once, from the thread that made it, in the order made.

HANDLE WINAPI RefusedThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                            LPDWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

std::vector<DWORD> g_sendingThreads;  // under g_sentMutex

int SendNotingTheThread(short length, const void* data) {
  {
    std::lock_guard<std::mutex> lock(g_sentMutex);
    g_sendingThreads.push_back(GetCurrentThreadId());
  }
  return WatchedSend(length, data);
}

const char kNotStartedLine[] = "input sender thread not started, input is sent directly \r\n";

class RefusedSenderThreadTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    ForgetSent();
    g_inputSenderSeams.createThread = RefusedThread;
    g_inputSenderSeams.sendEnetMessageLocked = SendNotingTheThread;
    ASSERT_NO_FATAL_FAILURE(host_.Open());
  }
  void TearDown() override {
    g_inputSenderSeams.createThread = CreateThread;
    g_inputSenderSeams.sendEnetMessageLocked = SendEnetMessageLocked;
    host_.Close();
    LogFileTest::TearDown();
  }
  LoopbackControlStream host_;
};

std::vector<uint8_t> ButtonPacket(int x, int y, int action) {
  uint8_t* packet = GetMouseButtonPacket(x, y, INPUT_MOUSE_BUTTON_LEFT, action);
  std::vector<uint8_t> bytes(packet, packet + CONTROL_PACKET_MOUSE_BUTTON.size);
  free(packet);
  return bytes;
}

std::vector<uint8_t> WheelPacket(int value) {
  uint8_t* packet = GetMouseWheelPacket(value, value);
  std::vector<uint8_t> bytes(packet, packet + CONTROL_PACKET_MOUSE_WHEEL.size);
  free(packet);
  return bytes;
}

TEST_F(RefusedSenderThreadTest, TheFailureIsLoggedOnceAndInputGoesDirectlyInTheOrderMade) {
  InstallKeyboardHook(GetModuleHandleW(nullptr));
  // The desktop's own keys stay out of what this case makes.
  if (g_HookHwnd != nullptr) UnhookWindowsHookEx(g_HookHwnd);
  g_HookHwnd = nullptr;

  std::vector<std::vector<uint8_t>> expected;
  for (int round = 0; round < 3; round++) {
    const int x = 100 + round, y = 200;
    const DWORD letter = 'A' + round;
    EXPECT_EQ(Hook(WM_KEYDOWN, VK_LCONTROL, 0), 0);
    SendMouseButtonInput(x, y, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_DOWN);
    SendMouseButtonInput(x, y, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_UP);
    EXPECT_EQ(Hook(WM_KEYUP, VK_LCONTROL, 0), 0);
    SendMouseWheelInput(-120, -120);
    EXPECT_EQ(Hook(WM_KEYDOWN, letter, 0), 0);
    EXPECT_EQ(Hook(WM_KEYUP, letter, 0), 0);
    for (const std::vector<uint8_t>& packet :
         {KeyPacket(INPUT_KEY_DOWN, VK_LCONTROL), ButtonPacket(x, y, INPUT_MOUSE_BUTTON_DOWN),
          ButtonPacket(x, y, INPUT_MOUSE_BUTTON_UP), KeyPacket(INPUT_KEY_UP, VK_LCONTROL),
          WheelPacket(-120), KeyPacket(INPUT_KEY_DOWN, static_cast<int>(letter)),
          KeyPacket(INPUT_KEY_UP, static_cast<int>(letter))}) {
      expected.push_back(packet);
    }
  }

  std::vector<ReceivedPacket> input;
  EXPECT_TRUE(ControlTestServer::WaitUntil(
      [&] {
        return (input = host_.server.Received(CONTROL_PACKET_KEYBOARD.type)).size() >=
               expected.size();
      },
      5000))
      << input.size() << " of " << expected.size() << " input packets reached the host";
  ASSERT_EQ(input.size(), expected.size());
  for (size_t i = 0; i < input.size(); i++) EXPECT_EQ(input[i].bytes, expected[i]) << "packet " << i;
  {
    std::lock_guard<std::mutex> lock(g_sentMutex);
    EXPECT_EQ(g_sendingThreads, std::vector<DWORD>(expected.size(), GetCurrentThreadId()))
        << "not every packet was sent by the thread that made it";
    g_sendingThreads.clear();
  }
  ExpectEveryPacketFreedOnce();
  EXPECT_EQ(Occurrences(CurrentLogContents(), kNotStartedLine), 1u) << CurrentLogContents();
}

class HookSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetSent();
    g_inputSenderSeams.sendEnetMessageLocked = WatchedSend;
    ASSERT_TRUE(StartInputSender());
    InterlockedExchange(&g_controlConnected, 0);  // nothing reaches a host unless connected
  }
  void TearDown() override {
    InterlockedExchange(&g_controlConnected, 1);
    g_inputSenderSeams.sendEnetMessageLocked = SendEnetMessageLocked;
  }
};

TEST_F(HookSenderTest, KeysAndTheirOptionsLeaveInOrderAndAreFreedUnsent) {
  g_lastSwitchTick = GetTickCount() - 60000;
  EXPECT_EQ(Hook(WM_KEYDOWN, 'Q', 0), 0);
  EXPECT_EQ(Hook(WM_SYSKEYDOWN, VK_LMENU, LLKHF_ALTDOWN), 0);
  EXPECT_EQ(Hook(WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN), 1);
  EXPECT_EQ(Hook(WM_SYSKEYUP, VK_TAB, LLKHF_ALTDOWN), 0);
  EXPECT_EQ(Hook(WM_KEYUP, VK_LMENU, 0), 0);
  EXPECT_EQ(Hook(WM_KEYUP, 'Q', 0), 0);
  const std::vector<std::vector<uint8_t>> expected = {
      KeyPacket(INPUT_KEY_DOWN, 'Q'),       KeyPacket(INPUT_KEY_DOWN, VK_LMENU),
      KeyPacket(INPUT_KEY_DOWN, VK_TAB),    OptionPacket(SPECIAL_OPTION_ALT_TAB),
      KeyPacket(INPUT_KEY_UP, VK_TAB),      KeyPacket(INPUT_KEY_UP, VK_LMENU),
      KeyPacket(INPUT_KEY_UP, 'Q'),
  };
  ASSERT_TRUE(WaitForSent(expected.size(), 5000));
  Sleep(50);
  EXPECT_EQ(Sent(), expected);
  ExpectEveryPacketFreedOnce();
}

TEST_F(HookSenderTest, CtrlShiftEscSendsItsOptionOnceIn3000Ms) {
  DWORD before = GetTickCount() - 60000;
  g_lastSwitchTick = before;
  SendCtrlShiftEscOption();
  EXPECT_NE(g_lastSwitchTick, before) << "an option that goes sets the switch tick";
  DWORD set = g_lastSwitchTick;
  SendCtrlShiftEscOption();  // within 3000 ms: nothing
  EXPECT_EQ(g_lastSwitchTick, set);
  g_lastSwitchTick = GetTickCount() - CTRL_SHIFT_ESC_INTERVAL_MS;
  SendCtrlShiftEscOption();  // 3000 ms on: it goes again
  ASSERT_TRUE(WaitForSent(2, 5000));
  Sleep(100);
  std::vector<std::vector<uint8_t>> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], OptionPacket(SPECIAL_OPTION_CTRL_SHIFT_ESC));
  EXPECT_EQ(sent[1], OptionPacket(SPECIAL_OPTION_CTRL_SHIFT_ESC));
  ExpectEveryPacketFreedOnce();
}

// While a game-mode switch waits for a host that holds its reply back, keys typed meanwhile
// reach the host at once and in order, and every call of the hook returns at once. (Under
// Wine a hook thread that blocks only delays keys; under Windows the hook would be removed.)
TEST_F(HookSenderTest, TheHookReturnsAtOnceWhileASwitchWaitsForTheHost) {
  g_inputSenderSeams.sendEnetMessageLocked = SendEnetMessageLocked;
  const DWORD kReplyWaitMs = 4000;
  SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", std::to_string(kReplyWaitMs).c_str());
  ControlTestServer server;
  ASSERT_TRUE(server.Start(AF_INET));
  server.SetOptionReply([](const Bytes&) { return Bytes(); });  // held back for good
  InterlockedExchange(&g_controlConnected, 1);
  ASSERT_EQ(0, InitConnEnet("127.0.0.1", server.Port()));

  SwitchGameMode(GAME_MODE_3D, 1);
  ASSERT_TRUE(ControlTestServer::WaitUntil(
      [&] { return !server.Received(CONTROL_PACKET_SPECIAL_OPTION.type).empty(); }, 5000));
  double optionAt = server.Received(CONTROL_PACKET_SPECIAL_OPTION.type)[0].atMs;

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> callMs;
  std::vector<std::vector<uint8_t>> expected;
  for (int i = 0; i < 40; i++) {
    DWORD key = 'A' + i % 26;
    for (WPARAM message : {WPARAM(WM_KEYDOWN), WPARAM(WM_KEYUP)}) {
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      EXPECT_EQ(Hook(message, key, 0), 0);
      QueryPerformanceCounter(&end);
      callMs.push_back((end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
      expected.push_back(KeyPacket(message == WM_KEYDOWN ? INPUT_KEY_DOWN : INPUT_KEY_UP,
                                   static_cast<int>(key)));
    }
    Sleep(10);
  }
  std::vector<ReceivedPacket> keys;
  ASSERT_TRUE(ControlTestServer::WaitUntil(
      [&] { return (keys = server.Received(CONTROL_PACKET_KEYBOARD.type)).size() >= expected.size(); },
      kReplyWaitMs));
  ASSERT_EQ(keys.size(), expected.size());
  for (size_t i = 0; i < keys.size(); i++) {
    EXPECT_EQ(keys[i].bytes, expected[i]) << "key packet " << i;
    EXPECT_LT(keys[i].atMs - optionAt, kReplyWaitMs - 1000.0) << "key " << i << " waited";
  }
  std::sort(callMs.begin(), callMs.end());
  double median = callMs[callMs.size() / 2], slowest = callMs.back();
  printf("hook call during the reply wait: median %.3f ms, slowest %.3f ms\n", median, slowest);
  // A call held behind the option would wait out the 4 s reply wait; a loaded machine may
  // stall any one call for a while, but not most of them.
  EXPECT_LT(slowest, 1000.0) << "the hook waited";
  EXPECT_LT(median, 50.0) << "the hook's calls are slow";

  ASSERT_TRUE(WaitOptionWorkerIdle(kReplyWaitMs + 5000));
  ShutdownControlStream();
  server.Stop();
  SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", nullptr);
  InterlockedExchange(&g_controlConnected, 0);
}

// --- Ctrl and Shift as the hook noted them last only while the window keeps its activation:
// a key released on another desktop (the secure desktop, an elevation prompt) never reaches the
// hook, and the window is deactivated and activated again around it.

std::vector<WORD> g_activations;  // LOWORD(wParam) of each WM_ACTIVATE, test thread only

// The streaming window's procedure for activation; the rest of it (the hook's installation, the
// shut-down on WM_DESTROY) has no place in this program.
LRESULT CALLBACK ActivationToMainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATE) {
    g_activations.push_back(LOWORD(wParam));
    return MainWndProc(window, message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

ATOM RegisterTestClass(const wchar_t* className, WNDPROC procedure) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  return RegisterClassW(&windowClass);
}

HWND ShownWindow(const wchar_t* className, const wchar_t* title, int x) {
  HWND window = CreateWindowExW(0, className, title, WS_POPUP | WS_VISIBLE, x, 0, 20, 20,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  return window;
}

TEST_F(HookSenderTest, AModifierUpMissedWhileTheWindowWasInactiveIsForgotten) {
  ASSERT_NE(RegisterTestClass(L"activation test", ActivationToMainWindow), 0);
  HWND stream = ShownWindow(L"activation test", L"stream", 0);
  HWND other = ShownWindow(L"STATIC", L"other", 40);
  ASSERT_NE(stream, nullptr);
  ASSERT_NE(other, nullptr);

  struct Case {
    const char* name;
    bool activationChanges;  // between the Ctrl down and the Shift+Esc
    bool option;             // Ctrl+Shift+Esc: option 2 sent, Esc kept from the local system
  } cases[] = {
      {"Ctrl held all along", false, true},
      {"Ctrl's up missed, the window deactivated and activated again", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(g_sentMutex);
      g_sent.clear();
    }
    g_lastSwitchTick = GetTickCount() - 60000;
    SetActiveWindow(stream);
    ASSERT_EQ(GetActiveWindow(), stream);
    std::vector<std::vector<uint8_t>> expected = {KeyPacket(INPUT_KEY_DOWN, VK_LCONTROL)};
    Hook(WM_KEYDOWN, VK_LCONTROL, 0);
    if (c.activationChanges) {
      g_activations.clear();
      SetActiveWindow(other);
      SetActiveWindow(stream);
      ASSERT_EQ(g_activations, (std::vector<WORD>{WA_INACTIVE, WA_ACTIVE}));
    }
    EXPECT_EQ(Hook(WM_KEYDOWN, VK_LSHIFT, 0), 0);
    EXPECT_EQ(Hook(WM_KEYDOWN, VK_ESCAPE, 0), c.option ? 1 : 0);
    EXPECT_EQ(Hook(WM_KEYUP, VK_ESCAPE, 0), 0);
    EXPECT_EQ(Hook(WM_KEYUP, VK_LSHIFT, 0), 0);
    expected.push_back(KeyPacket(INPUT_KEY_DOWN, VK_LSHIFT));
    expected.push_back(KeyPacket(INPUT_KEY_DOWN, VK_ESCAPE));
    if (c.option) expected.push_back(OptionPacket(SPECIAL_OPTION_CTRL_SHIFT_ESC));
    expected.push_back(KeyPacket(INPUT_KEY_UP, VK_ESCAPE));
    expected.push_back(KeyPacket(INPUT_KEY_UP, VK_LSHIFT));
    if (!c.activationChanges) {
      Hook(WM_KEYUP, VK_LCONTROL, 0);
      expected.push_back(KeyPacket(INPUT_KEY_UP, VK_LCONTROL));
    }
    ASSERT_TRUE(WaitForSent(expected.size(), 5000));
    Sleep(50);
    EXPECT_EQ(Sent(), expected);
  }
  DestroyWindow(other);
  DestroyWindow(stream);
  UnregisterClassW(L"activation test", GetModuleHandleW(nullptr));
}

// --- A click and a key in the order made, also when the window's thread takes its messages
// late: the hook is called as a sent message, which the thread takes before the input waiting in
// its queue, so it first dispatches the window's mouse messages made no later than the key. A
// call of the hook that comes in while it does so (the thread's sent messages go first in any
// PeekMessage) is for a later key: it goes after this one and after the clicks made before it.
// While the window is in the move or size loop of its title bar or frame, the mouse messages are
// that loop's: the button-up that ends it stays in the queue for it. The clicks are posted to a
// window of the test's thread that stands in for the streaming window; the keys' times are taken
// as the test goes.

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string hex;
  for (uint8_t byte : bytes) {
    char digits[3];
    snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

const UINT kLaterKeyMessage = WM_APP + 50;  // lParam: the later key's time
const DWORD kLaterKey = 'N';

LRESULT CALLBACK MouseToMainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kLaterKeyMessage) {
    Hook(WM_KEYDOWN, kLaterKey, 0, static_cast<DWORD>(lParam));
    return 0;
  }
  if ((message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_ENTERSIZEMOVE ||
      message == WM_EXITSIZEMOVE) {
    return MainWndProc(window, message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(HookSenderTest, AClickMadeBeforeAKeyLeavesBeforeItWhenTheWindowTakesItLate) {
  ASSERT_NE(RegisterTestClass(L"mouse order test", MouseToMainWindow), 0);
  // Hidden: only the posted clicks reach it.
  HWND window = CreateWindowExW(0, L"mouse order test", L"stream", WS_POPUP, 0, 0, 20, 20,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  g_mainWnd = window;

  // What happens, in the order made; the hook is called for the key only after all of it, and
  // for the later key from inside that call.
  // QUIT: the quit message a key before this one posted (Ctrl+Shift+Enter); PeekMessage hands it
  // out whatever range it is asked for, and the message loop must still find it.
  // LOOP_ENTERED, LOOP_LEFT: the window's move or size loop begins (the user drags the title bar)
  // and ends. A loop still on when the hook has returned takes its button-up from the queue then,
  // as DefWindowProc's loop does, without dispatching it, and ends.
  enum Event { CLICK, KEY, LATER_KEY, QUIT, LOOP_ENTERED, LOOP_LEFT };
  struct Case {
    const char* name;
    std::vector<Event> made;
    std::vector<int> sent;  // the events' indices in `made`, in the order their packets leave
  } cases[] = {
      {"a click made before the key", {CLICK, KEY}, {0, 1}},
      {"a click made after the key", {KEY, CLICK}, {0, 1}},
      {"clicks before and after the key, and a later key whose hook call comes in meanwhile",
       {CLICK, KEY, CLICK, LATER_KEY}, {0, 1, 2, 3}},
      {"a click before the key, and a quit waiting", {CLICK, QUIT, KEY}, {0, 2}},
      {"the button-up that ends the window's move loop, made before the key",
       {LOOP_ENTERED, CLICK, KEY}, {2}},
      {"a click before the key once the window's move loop has ended",
       {LOOP_ENTERED, LOOP_LEFT, CLICK, KEY}, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSent();
    std::vector<std::vector<uint8_t>> packets;
    DWORD keyTime = 0, laterKeyTime = 0;
    bool quitPosted = false, inLoop = false;
    for (size_t i = 0; i < c.made.size(); i++) {
      if (i > 0) Sleep(20);  // each made in a millisecond of its own
      const int x = 100 + static_cast<int>(i);
      switch (c.made[i]) {
        case CLICK:
          ASSERT_TRUE(PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, 200)));
          packets.push_back(ButtonPacket(x, 200, INPUT_MOUSE_BUTTON_UP));
          break;
        case KEY:
          // PeekMessage gives a waiting quit message the time of its call: a key whose hook is
          // called in the millisecond it was made (a quick machine) sees it as made before the
          // key. Here the key is made a little later than the hook's call, for certain.
          keyTime = GetTickCount() + (quitPosted ? 100 : 0);
          packets.push_back(KeyPacket(INPUT_KEY_UP, VK_LCONTROL));
          break;
        case LATER_KEY:
          laterKeyTime = GetTickCount();
          packets.push_back(KeyPacket(INPUT_KEY_DOWN, kLaterKey));
          break;
        case QUIT:
          PostQuitMessage(7);
          quitPosted = true;
          packets.push_back({});
          break;
        case LOOP_ENTERED:
        case LOOP_LEFT:
          inLoop = c.made[i] == LOOP_ENTERED;
          SendMessageW(window, inLoop ? WM_ENTERSIZEMOVE : WM_EXITSIZEMOVE, 0, 0);
          packets.push_back({});
          break;
      }
    }
    std::thread laterKey;
    if (laterKeyTime != 0) {
      laterKey = std::thread(
          [&] { SendMessageW(window, kLaterKeyMessage, 0, static_cast<LPARAM>(laterKeyTime)); });
      for (int i = 0; i < 2000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); i++) {
        Sleep(1);
      }
      EXPECT_TRUE(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) << "no call waits";
    }
    EXPECT_EQ(Hook(WM_KEYUP, VK_LCONTROL, 0, keyTime), 0);
    MSG message;
    if (inLoop) {
      EXPECT_TRUE(PeekMessageW(&message, window, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE))
          << "the hook took the move loop's button-up";
      SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
    }
    // The thread takes what is left, as its message loop would.
    bool quitFound = false;
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quitFound = message.wParam == 7;
      } else {
        DispatchMessageW(&message);
      }
    }
    if (laterKey.joinable()) laterKey.join();
    EXPECT_EQ(quitFound, quitPosted) << "the quit message was taken";

    std::vector<std::string> expected;
    for (int index : c.sent) expected.push_back(Hex(packets[index]));
    ASSERT_TRUE(WaitForSent(expected.size(), 5000));
    Sleep(50);
    std::vector<std::string> sent;
    for (const std::vector<uint8_t>& packet : Sent()) sent.push_back(Hex(packet));
    EXPECT_EQ(sent, expected);
    ExpectEveryPacketFreedOnce();
  }
  g_mainWnd = nullptr;
  DestroyWindow(window);
  UnregisterClassW(L"mouse order test", GetModuleHandleW(nullptr));
}

// --- A sender that cannot send (another thread holds the stream's mutex, as a busy machine may
// make it wait) while a thousand keys go down and up. The queue fills; the downs behind it are
// dropped and every up is kept. Once the sender can send again, the host receives each key that
// went down with its down then its up, and the up of every other key, in the order typed; each
// overflow is logged once.

class InputOverflowTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    ASSERT_TRUE(StartInputSender());
    ASSERT_NO_FATAL_FAILURE(host_.Open());
  }
  void TearDown() override {
    host_.Close();
    LogFileTest::TearDown();
  }
  LoopbackControlStream host_;
};

const char kOverflowLine[] = "input queue full, key and button downs and mouse moves dropped \r\n";

TEST_F(InputOverflowTest, UpsAreKeptDownsDroppedAndEachOverflowLoggedOnce) {
  const int kKeys = 1000;
  size_t keysBefore = 0;
  for (int overflow = 1; overflow <= 2; overflow++) {
    SCOPED_TRACE("overflow " + std::to_string(overflow));
    const int firstKey = 0x100 + overflow * kKeys;  // the low 16 bits travel
    {
      ControlMutexHolder sendingBlocked;
      for (int i = 0; i < kKeys; i++) {
        EXPECT_EQ(Hook(WM_KEYDOWN, firstKey + i, 0), 0);
        EXPECT_EQ(Hook(WM_KEYUP, firstKey + i, 0), 0);
      }
    }
    std::vector<ReceivedPacket> keys;
    auto upsArrived = [&] {
      keys = host_.server.Received(CONTROL_PACKET_KEYBOARD.type);
      size_t ups = 0;
      for (size_t i = keysBefore; i < keys.size(); i++) ups += keys[i].bytes[10] == INPUT_KEY_UP;
      return ups;
    };
    EXPECT_TRUE(ControlTestServer::WaitUntil([&] { return upsArrived() == kKeys; }, 30000))
        << upsArrived() << " ups arrived";
    Sleep(100);
    upsArrived();
    std::vector<Bytes> arrived;
    for (size_t i = keysBefore; i < keys.size(); i++) arrived.push_back(keys[i].bytes);
    keysBefore = keys.size();

    // The keys whose downs went before the queue was full.
    int downs = 0;
    for (const Bytes& packet : arrived) downs += packet[10] == INPUT_KEY_DOWN;
    EXPECT_GE(downs, INPUT_SENDER_QUEUE_SIZE / 2);
    EXPECT_LT(downs, kKeys) << "nothing was dropped";
    std::vector<Bytes> expected;
    for (int i = 0; i < kKeys; i++) {
      if (i < downs) expected.push_back(KeyPacket(INPUT_KEY_DOWN, firstKey + i));
      expected.push_back(KeyPacket(INPUT_KEY_UP, firstKey + i));
    }
    EXPECT_TRUE(arrived == expected) << arrived.size() << " key packets, " << downs << " downs";
    EXPECT_EQ(Occurrences(CurrentLogContents(), kOverflowLine), static_cast<size_t>(overflow))
        << CurrentLogContents();
  }
}

// Last (a suite of its own, so that it runs after every other suite's use of the sender): the
// sender stops for good.
class InputSenderStopTest : public HookSenderTest {};

TEST_F(InputSenderStopTest, AtTheStopQueuedPacketsGoFirstAndLaterOnesAreFreedAtOnce) {
  const int kQueued = 150;
  for (int i = 0; i < kQueued; i++) SendKeyboardInput(INPUT_KEY_DOWN, 0x100 + i);
  EXPECT_TRUE(StopInputSender(5000));
  std::vector<std::vector<uint8_t>> sent = Sent();
  ASSERT_EQ(sent.size(), static_cast<size_t>(kQueued));
  for (int i = 0; i < kQueued; i++) EXPECT_EQ(sent[i], KeyPacket(INPUT_KEY_DOWN, 0x100 + i));
  ExpectEveryPacketFreedOnce();

  uint8_t* late = GetKeyboardPacket(INPUT_KEY_UP, 'Z');
  TrackFrees(late);
  QueueInputPacket(late, CONTROL_PACKET_KEYBOARD.size, INPUT_ALWAYS_QUEUED);
  EXPECT_EQ(FreeCount(late), 1);
  Hook(WM_KEYDOWN, 'Z', 0);
  g_lastSwitchTick = GetTickCount() - 60000;
  SendAltTabOption();
  SendCtrlShiftEscOption();
  Sleep(50);
  EXPECT_EQ(Sent().size(), static_cast<size_t>(kQueued)) << "sent after the stop";
  EXPECT_FALSE(StartInputSender());
}

}  // namespace
