// The DirectInput mouse against a system mouse of the test's own: the set-up's failures, what
// reaches WinMain and the boxes the user sees, each batch's motion as the host receives it
// (summed, held to 16 bits, nothing in 2D mode or for a batch that lost records), and the mouse
// thread's end: the device is released only after the thread has ended, also while the thread
// waits to take back a lost mouse.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "game_mode_switch.h"
#include "control_packet.h"
#include "control_stream.h"
#include "control_test_server.h"
#include "fake_direct_input.h"
#include "log_file.h"
#include "log_fixture.h"
#include "loopback_control_stream.h"
#include "mouse_capture.h"
#include "mouse_start.h"
#include "relative_move_packet.h"

namespace {

HWND TestWindow() {
  static HWND window = CreateWindowExW(0, L"STATIC", L"mouse test", WS_POPUP, 0, 0, 10, 10,
                                       nullptr, nullptr, nullptr, nullptr);
  return window;
}

class MouseCaptureTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
  }
  void TearDown() override {
    ReleaseDirectInput();
    InterlockedExchange(&g_gameMode3D, 0);
    LogFileTest::TearDown();
  }
  bool Logged(const std::string& text) const {
    return CurrentLogContents().find(text) != std::string::npos;
  }
};

TEST_F(MouseCaptureTest, SetUpFailuresAndWhatReachesWinMain) {
  struct Case {
    FakeMouseStep refuse;
    int result;  // of InitDirectInput: only negative results and 0x3001 pass
    const char* logged;
  } cases[] = {
      {FAKE_MOUSE_NONE, 0, nullptr},
      {FAKE_MOUSE_DIRECTINPUT, MOUSE_SETUP_NO_DIRECTINPUT, "DirectInput8Create() g_lpdi failed \r\n"},
      {FAKE_MOUSE_DEVICE, 0, "CreateDevice() g_lpMouse failed \r\n"},
      {FAKE_MOUSE_DATA_FORMAT, DIERR_INVALIDPARAM, "SetDataFormat() g_lpMouse failed \r\n"},
      {FAKE_MOUSE_COOPERATIVE_LEVEL, 0, "SetCooperativeLevel() g_lpMouse failed \r\n"},
      {FAKE_MOUSE_BUFFER_SIZE, 0, "SetProperty() g_lpMouse failed \r\n"},
      {FAKE_MOUSE_EVENT, 0, "CreateEvent() g_mouseEvent failed \r\n"},
      {FAKE_MOUSE_EVENT_NOTIFICATION, 0, "SetEventNotification() g_lpMouse failed \r\n"},
      {FAKE_MOUSE_ACQUIRE, 0, "Acquire() g_lpMouse failed \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged != nullptr ? c.logged : "no failure");
    size_t logBefore = CurrentLogContents().size();
    FakeMouseWorld world(c.refuse);
    EXPECT_EQ(InitDirectInput(TestWindow(), GetModuleHandleW(nullptr)), c.result);
    std::string log = CurrentLogContents().substr(logBefore);
    if (c.logged != nullptr) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
      EXPECT_EQ(world.CallCount("Acquire"), 1);
    }
    ReleaseDirectInput();
    EXPECT_EQ(world.DirectInputReferences(), 0);
    EXPECT_EQ(world.DeviceReferences(), 0);
  }
  FakeMouseWorld world;
  EXPECT_EQ(InitDirectInput(TestWindow(), GetModuleHandleW(nullptr)), 0);
  EXPECT_EQ(InitMouseDevice(nullptr), 1) << "no window";
}

// The start's mouse steps as the user sees them: a box for a negative set-up result and one for
// a thread that did not start, each owned by the window, and the client goes on.
TEST_F(MouseCaptureTest, StartBoxesForAFailedSetUpAndAThreadThatDidNotStart) {
  struct Case {
    const char* name;
    FakeMouseStep refuse;
    const char* box;  // null: none
    bool threadStarted;
  } cases[] = {
      {"everything set up", FAKE_MOUSE_NONE, nullptr, true},
      {"DirectInput not created: logged only", FAKE_MOUSE_DIRECTINPUT, nullptr, true},
      {"the data event not made: logged only", FAKE_MOUSE_EVENT, nullptr, true},
      {"data format refused: a negative result", FAKE_MOUSE_DATA_FORMAT, u8"键鼠初始化失败！", true},
      {"the mouse thread not started", FAKE_MOUSE_THREAD, u8"键鼠连接失败！", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMouseWorld world(c.refuse);
    BoxWatcher watcher(GetCurrentProcessId());
    bool goesOn = false;
    HWND owner = nullptr;
    bool threadStarted = false;
    std::thread starter([&] {
      owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
      goesOn = StartMouseInput(owner, GetModuleHandleW(nullptr));
      threadStarted = g_mouseThread != nullptr;
      ReleaseDirectInput();
      DestroyWindow(owner);
    });
    bool boxSeen = watcher.WaitForBoxes(1, c.box != nullptr ? 15000 : 500);
    starter.join();  // returns once the watcher has answered the box
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(threadStarted, c.threadStarted);
    std::vector<BoxRecord> boxes = watcher.Boxes();
    if (c.box == nullptr) {
      EXPECT_FALSE(boxSeen);
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].TextUtf8(), c.box);
    EXPECT_EQ(boxes[0].CaptionUtf8(), u8"提示");
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_TRUE(boxes[0].topmost) << "system-modal";
    EXPECT_EQ(boxes[0].answered, IDOK);
  }
}

TEST(RelativeMovePacketTest, EveryByte) {
  uint8_t packet[18];
  BuildRelativeMovePacket(packet, 300, -2);
  const uint8_t expected[18] = {0x06, 0x02, 0, 0, 0, 0x10, 0, 0, 0, 0x0e,
                                0x07, 0, 0, 0, 0x01, 0x2c, 0xff, 0xfe};
  EXPECT_EQ(0, memcmp(packet, expected, 18));
}

class MouseBatchTest : public MouseCaptureTest {
 protected:
  void SetUp() override {
    MouseCaptureTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(host_.Open());
  }
  void TearDown() override {
    host_.Close();
    MouseCaptureTest::TearDown();
  }
  LoopbackControlStream host_;
};

TEST_F(MouseBatchTest, EachBatchSendsTheSumOfItsMotion) {
  FakeMouseWorld world;
  ASSERT_EQ(InitDirectInput(TestWindow(), GetModuleHandleW(nullptr)), 0);
  const DWORD X = DIMOFS_X, Y = DIMOFS_Y, BUTTON = DIMOFS_BUTTON0, WHEEL = DIMOFS_Z;
  struct Case {
    const char* name;
    bool mode3D;
    FakeMouseBatch batch;
    bool sent;
    int x, y;
  } cases[] = {
      {"three X records of 5, 7 and 2", true, {DI_OK, {MouseRecord(X, 5), MouseRecord(X, 7),
                                                      MouseRecord(X, 2)}}, true, 14, 0},
      {"both axes among buttons and the wheel", true,
       {DI_OK, {MouseRecord(X, 3), MouseRecord(Y, -4), MouseRecord(BUTTON, 0x80),
                MouseRecord(X, 2), MouseRecord(WHEEL, 120), MouseRecord(Y, -1)}}, true, 5, -5},
      {"buttons and wheel only: a move of nothing", true,
       {DI_OK, {MouseRecord(BUTTON, 0x80), MouseRecord(WHEEL, -120)}}, true, 0, 0},
      {"held to the packet's 16 bits", true,
       {DI_OK, {MouseRecord(X, 30000), MouseRecord(X, 30000), MouseRecord(Y, -40000)}}, true,
       32767, -32768},
      {"a batch that overflowed is dropped", true,
       {DI_BUFFEROVERFLOW, {MouseRecord(X, 9), MouseRecord(Y, 9)}}, false, 0, 0},
      {"2D mode sends none", false, {DI_OK, {MouseRecord(X, 11), MouseRecord(Y, 12)}}, false, 0, 0},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterlockedExchange(&g_gameMode3D, c.mode3D ? 1 : 0);
    int acquiresBefore = world.CallCount("Acquire");
    world.QueueBatch(c.batch);
    EXPECT_EQ(ReadMouseInput(), 0);
    EXPECT_EQ(world.CallCount("Acquire") - acquiresBefore, c.batch.result == DI_OK ? 0 : 1);
    if (c.sent) {
      sent++;
      ASSERT_TRUE(ControlTestServer::WaitUntil(
          [&] { return host_.server.Received(CONTROL_PACKET_MOUSE_MOVE_RELATIVE.type).size() >= sent; },
          5000));
      uint8_t expected[18];
      BuildRelativeMovePacket(expected, static_cast<int16_t>(c.x), static_cast<int16_t>(c.y));
      EXPECT_EQ(host_.server.Received(CONTROL_PACKET_MOUSE_MOVE_RELATIVE.type).back().bytes,
                Bytes(expected, expected + 18));
    } else {
      Sleep(100);
      EXPECT_EQ(host_.server.Received(CONTROL_PACKET_MOUSE_MOVE_RELATIVE.type).size(), sent);
    }
  }
  // A stream that cannot be used takes nothing.
  InterlockedExchange(&g_gameMode3D, 1);
  InterlockedExchange(&g_controlConnected, 0);
  world.QueueBatch({DI_OK, {MouseRecord(X, 1)}});
  ReadMouseInput();
  Sleep(100);
  EXPECT_EQ(host_.server.Received(CONTROL_PACKET_MOUSE_MOVE_RELATIVE.type).size(), sent);
}

TEST_F(MouseCaptureTest, TheThreadEndsWhileItWaitsForDataAndOnlyThenIsTheDeviceReleased) {
  FakeMouseWorld world;
  ASSERT_EQ(InitDirectInput(TestWindow(), GetModuleHandleW(nullptr)), 0);
  ASSERT_EQ(StartMouseInputThread(), 0);
  ASSERT_TRUE(world.SignalData());
  ASSERT_TRUE(ControlTestServer::WaitUntil([&] { return world.CallCount("GetDeviceData") >= 1; },
                                           10000))
      << "the batch was never read";
  Sleep(50);  // past the pause after the batch: the thread waits for the next
  // A thread deaf to the stop would keep the release waiting its whole bound of 2000 ms.
  DWORD started = GetTickCount();
  ReleaseDirectInput();
  DWORD took = GetTickCount() - started;
  printf("release while the thread waits for data: %lu ms\n", static_cast<unsigned long>(took));
  EXPECT_LT(took, static_cast<DWORD>(MOUSE_THREAD_STOP_WAIT_MS) / 2);
  EXPECT_EQ(world.DeviceReferences(), 0);
  EXPECT_EQ(world.DirectInputReferences(), 0);
  EXPECT_EQ(world.CallsAfterRelease(), 0) << "the device was used after its release";
  EXPECT_TRUE(Logged("MouseInputProc exit(0) \r\n"));
  std::vector<std::string> calls = world.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), "Release");
}

TEST_F(MouseCaptureTest, TheThreadEndsWhileItTriesToTakeBackALostMouse) {
  FakeMouseWorld world;
  ASSERT_EQ(InitDirectInput(TestWindow(), GetModuleHandleW(nullptr)), 0);
  world.AnswerAcquire(DIERR_INPUTLOST);
  world.QueueBatch({DIERR_INPUTLOST, {}});
  ASSERT_EQ(StartMouseInputThread(), 0);
  ASSERT_TRUE(world.SignalData());
  // The set-up's Acquire, the failed read's, then the loop's first: the loop now pauses a second.
  ASSERT_TRUE(
      ControlTestServer::WaitUntil([&] { return world.CallCount("Acquire") >= 3; }, 10000))
      << "the loop that takes the mouse back never began";
  // A pause the stop does not cut short keeps the release waiting for the rest of its second;
  // a loop that does not look at the run flag, for the whole bound of 2000 ms.
  DWORD started = GetTickCount();
  ReleaseDirectInput();
  DWORD took = GetTickCount() - started;
  printf("release during the pause to take the mouse back: %lu ms\n",
         static_cast<unsigned long>(took));
  EXPECT_LT(took, static_cast<DWORD>(MOUSE_REACQUIRE_PAUSE_MS) / 2)
      << "the pause or the loop did not see the stop";
  EXPECT_EQ(world.DeviceReferences(), 0);
  EXPECT_EQ(world.CallsAfterRelease(), 0) << "the device was used after its release";
  EXPECT_TRUE(Logged("MouseInputProc exit(0) \r\n"));
}

TEST_F(MouseCaptureTest, WithoutADataEventTheThreadReadsEveryPauseAndStillEnds) {
  FakeMouseWorld world(FAKE_MOUSE_BUFFER_SIZE);  // the set-up stops before the event is made
  ASSERT_EQ(InitDirectInput(TestWindow(), GetModuleHandleW(nullptr)), 0);
  ASSERT_EQ(StartMouseInputThread(), 0);
  // About one read every 5 ms; a thread that waited for the missing event would read once or
  // never, one that paused a second between reads five times before the deadline.
  const int kReads = 20;
  DWORD started = GetTickCount();
  EXPECT_TRUE(ControlTestServer::WaitUntil(
      [&] { return world.CallCount("GetDeviceData") >= kReads; }, 5000))
      << world.CallCount("GetDeviceData") << " reads";
  printf("%d reads without a data event took %lu ms\n", kReads,
         static_cast<unsigned long>(GetTickCount() - started));
  ReleaseDirectInput();
  EXPECT_EQ(world.DeviceReferences(), 0);
  EXPECT_EQ(world.CallsAfterRelease(), 0);
}

}  // namespace
