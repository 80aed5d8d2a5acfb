#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "box_watcher.h"
#include "listener_callbacks.h"

namespace {

// The box text is narrow GBK, so it reads right only where the ANSI code page is 936;
// the test command sets LC_ALL=zh_CN.UTF-8 for Wine to make it so.
TEST(ErrorBoxTest, NonZeroCodeShowsItsHexCodeUnderErrorTitle) {
  ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the ANSI code page is 936";
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {26, u8"出错:0x1a。"},
      {0x5003, u8"出错:0x5003。"},
      {-1, u8"出错:0xffffffff。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    BoxWatcher watcher(GetCurrentProcessId());
    std::thread shower([&c] { ShowErrorCode(c.code); });
    bool seen = watcher.WaitForBoxes(1, 15000);
    shower.join();  // returns once the watcher has answered the box
    ASSERT_TRUE(seen);
    std::vector<BoxRecord> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].CaptionUtf8(), "Error");
    EXPECT_EQ(boxes[0].TextUtf8(), c.text);
    EXPECT_EQ(boxes[0].owner, nullptr);
    ASSERT_EQ(boxes[0].buttons.size(), 1u);
    EXPECT_EQ(boxes[0].buttons[0].id, IDOK);
    EXPECT_EQ(boxes[0].answered, IDOK);
  }
}

TEST(ErrorBoxTest, ZeroShowsNothing) {
  BoxWatcher watcher(GetCurrentProcessId());
  // A box would block here until the watcher answered it, and stay in its record.
  ShowErrorCode(0);
  EXPECT_TRUE(watcher.Boxes().empty());
}

}  // namespace
