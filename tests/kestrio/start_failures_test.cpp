// A given-up start: the launcher hears that the start failed, then the user sees the failure's
// box, and the process ends with the failure's exit code. The failures of the decoder,
// render-thread and audio-thread set-up cannot be brought about from outside the program, so
// the table is run here; the others are also run end to end (kestrio_e2e_test).
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "box_watcher.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "start_failures.h"

namespace {

TEST(StartFailuresTest, NoticeThenBoxThenExitCode) {
  ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the ANSI code page is 936";
  struct Case {
    const char* name;
    StartFailure failure;
    int code;
    bool owned;
    const char* text;
    int exitCode;
  } cases[] = {
      {"wrong version", START_FAILURE_WRONG_VERSION, 0, false,
       u8"客户端文件错误，请从主程序启动客户端！", 0},
      {"core start failed", START_FAILURE_CONNECT, 0x2, true, u8"连接服务器失败, 请检查网络(0x2)。", 0},
      {"core start failed, negative code", START_FAILURE_CONNECT, -1, true,
       u8"连接服务器失败, 请检查网络(0xffffffff)。", 0},
      {"video decoder", START_FAILURE_VIDEO_DECODER, 0x4002, true, u8"视频初始化失败！", -1},
      {"render thread", START_FAILURE_RENDER_THREAD, 0x4007, true, u8"视频解码初始化失败！", -1},
      {"audio thread", START_FAILURE_AUDIO_THREAD, 0, true, u8"音频解码初始化失败！", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherStandIn launcher;
    BoxWatcher watcher(GetCurrentProcessId());
    int exitCode = 12345;
    HWND owner = nullptr;
    std::thread starter([&] {
      if (c.owned) {
        owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
      }
      exitCode = GiveUpStart(c.failure, launcher.Window(), owner, c.code);
      if (owner != nullptr) DestroyWindow(owner);
    });
    bool seen = watcher.WaitForBoxes(1, 15000);
    starter.join();  // returns once the watcher has answered the box
    ASSERT_TRUE(seen);
    std::vector<BoxRecord> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].CaptionUtf8(), u8"提示");
    EXPECT_EQ(boxes[0].TextUtf8(), c.text);
    EXPECT_EQ(boxes[0].owner != nullptr, c.owned);
    EXPECT_TRUE(boxes[0].topmost) << "system-modal";
    EXPECT_EQ(boxes[0].answered, IDOK);
    EXPECT_EQ(exitCode, c.exitCode);

    ASSERT_TRUE(launcher.WaitForNotices(1, 5000));
    std::vector<ReceivedNotice> notices = launcher.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].code, static_cast<WPARAM>(CLIENT_NOTICE_STATE));
    EXPECT_EQ(notices[0].value, static_cast<LPARAM>(CLIENT_STATE_START_FAILED));
  }
}

}  // namespace
