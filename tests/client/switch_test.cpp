// The game-mode and bitrate switches with the host's reply given by the test: what counts as a
// confirmation, what each confirmation applies (mode, cursor, notice, settings, log) for each
// kind of request, the bitrate throttle, and requests that return at once and reach the host
// one at a time, in order.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bitrate_switch.h"
#include "connection.h"
#include "control_packet.h"
#include "game_mode_switch.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "log_file.h"
#include "log_fixture.h"
#include "option_reply.h"
#include "option_worker.h"
#include "settings_file.h"
#include "settings_fixture.h"
#include "switch_throttle.h"
#include "test_folder.h"

namespace {

// Builds a host reply packet: type at offset 0 (little-endian), a length field of 28 at 2
// (big-endian), kind at 6 (big-endian), option at 10 and value at 12 (both little-endian). It is
// laid out in 28 zeroed bytes and then cut or padded to `size`. The value ends at byte 16, so a
// size of 15 or 14 cuts it short.
std::vector<uint8_t> Reply(uint16_t type, uint32_t kind, uint16_t option, uint32_t value,
                           size_t size = 28) {
  std::vector<uint8_t> bytes(28, 0);
  PutLe16(bytes.data(), type);
  PutBe32(bytes.data() + 2, 28);
  PutBe32(bytes.data() + 6, kind);
  PutLe16(bytes.data() + 10, option);
  PutLe32(bytes.data() + 12, value);
  bytes.resize(size);
  return bytes;
}

// Only type 0x0211 and kind 5 with the asked option confirm, and only when at least the 16 bytes
// that end with the value are there. A reply of length 0 confirms nothing.
TEST(OptionReplyTest, WhatConfirmsARequest) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    bool confirms;
    uint32_t value;
  } cases[] = {
      {"the echo", Reply(0x0211, 5, 11, 3), true, 3},
      {"another value of the same option", Reply(0x0211, 5, 11, 2), true, 2},
      {"sixteen bytes hold the value", Reply(0x0211, 5, 11, 3, 16), true, 3},
      {"fifteen do not", Reply(0x0211, 5, 11, 3, 15), false, 0},
      {"another option", Reply(0x0211, 5, 3, 3), false, 0},
      {"another packet type", Reply(0x0206, 5, 11, 3), false, 0},
      {"another kind", Reply(0x0211, 4, 11, 3), false, 0},
      {"nothing", {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t value = 0;
    EXPECT_EQ(ReadOptionConfirmation(c.reply.data(), static_cast<int>(c.reply.size()), 11, &value),
              c.confirms);
    // The value is checked only on a confirmation, since what ReadOptionConfirmation leaves in it
    // on a refusal is no part of the case.
    if (c.confirms) {
      EXPECT_EQ(value, c.value);
    }
  }
  // The length field is not looked at.
  std::vector<uint8_t> oddLength = Reply(0x0211, 5, 3, 8000000);
  PutBe32(oddLength.data() + 2, 9999);
  uint32_t value = 0;
  // The size passed is the buffer's real 28 bytes; only the length field inside, 9999, disagrees
  // with it.
  EXPECT_TRUE(ReadOptionConfirmation(oddLength.data(), 28, 3, &value));
  EXPECT_EQ(value, 8000000u);
}

// --- The host's side, as the test scripts it.

enum ReplyKind { ECHO, VALUE, OTHER_OPTION, OTHER_KIND, SHORT, NONE };

// One request the scripted host took: the option and value read from the request packet, and the
// tick when it began and when its reply was ready. The ordering test compares one exchange's
// endedAt with the next one's startedAt.
struct Exchange {
  uint16_t option;
  uint32_t value;
  DWORD startedAt, endedAt;
};

// Guards the reply script and g_exchanges, which the test thread writes and reads while
// ScriptedHost reads and appends to them on the thread that sends the request.
std::mutex g_hostMutex;
ReplyKind g_replyKind = ECHO;
uint32_t g_replyValue = 0;
DWORD g_replyDelayMs = 0;
std::vector<Exchange> g_exchanges;
// g_inside counts ScriptedHost calls under way, and g_mostInside is the highest count seen. The
// ordering test expects 1: no two requests ever reached the host at once.
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};

// Stands in for sending a special option to the host. It records the exchange, sleeps the scripted
// delay, and builds the reply the test chose. It returns 1 with the reply copied out, or 0 for
// NONE, leaving replyLength untouched.
int ScriptedHost(short length, const void* packet, unsigned char* reply, int* replyLength) {
  int inside = ++g_inside;
  if (inside > g_mostInside) g_mostInside = inside;
  const uint8_t* request = static_cast<const uint8_t*>(packet);
  Exchange exchange = {GetLe16(request + SPECIAL_OPTION_OFFSET_OPTION),
                       GetLe32(request + SPECIAL_OPTION_OFFSET_VALUE), GetTickCount(), 0};
  ReplyKind kind;
  uint32_t value;
  DWORD delay;
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    kind = g_replyKind;
    value = g_replyValue;
    delay = g_replyDelayMs;
  }
  Sleep(delay);
  std::vector<uint8_t> bytes;
  switch (kind) {
    case ECHO: bytes = Reply(0x0211, 5, exchange.option, exchange.value); break;
    case VALUE: bytes = Reply(0x0211, 5, exchange.option, value); break;
    // Answers option + 1, so a confirmation for the asked option must fail.
    case OTHER_OPTION: bytes = Reply(0x0211, 5, exchange.option + 1, exchange.value); break;
    case OTHER_KIND: bytes = Reply(0x0211, 4, exchange.option, exchange.value); break;
    // 14 bytes, two short of the 16 that hold the value.
    case SHORT: bytes = Reply(0x0211, 5, exchange.option, exchange.value, 14); break;
    case NONE: break;
  }
  // Taken after the delay, so endedAt covers the host's whole reply time, the span the next
  // exchange must not overlap.
  exchange.endedAt = GetTickCount();
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    g_exchanges.push_back(exchange);
  }
  --g_inside;
  if (bytes.empty()) return 0;
  memcpy(reply, bytes.data(), bytes.size());
  *replyLength = static_cast<int>(bytes.size());
  return 1;
}

std::wstring g_logAppData;
// Points the log file's app-data lookup at the scratch folder; lstrcpynW copies at most MAX_PATH -
// 1 characters plus the terminator.
BOOL LogAppData(wchar_t* folder) {
  lstrcpynW(folder, g_logAppData.c_str(), MAX_PATH);
  return TRUE;
}

class SwitchTest : public SettingsFileTest {
 protected:
  // The settings fixture's SetUp comes first because AppData() names its folder. The log seams are
  // saved before being changed so TearDown can restore them. InitLogFile is called only after the
  // seam is in place.
  void SetUp() override {
    SettingsFileTest::SetUp();
    // The log beside the settings, in the same scratch folder.
    g_logAppData = AppData();
    savedLogSeams_ = g_logFileSeams;
    g_logFileSeams.getAppDataFolder = LogAppData;
    ASSERT_EQ(InitLogFile(), 1);
    g_optionWorkerSeams.sendSpecialOption = ScriptedHost;
    {
      std::lock_guard<std::mutex> lock(g_hostMutex);
      g_exchanges.clear();
      g_replyKind = ECHO;
      g_replyDelayMs = 0;
    }
    g_mostInside = 0;
    g_launcherWnd = launcher_.Window();
    // Puts the last switch a minute back, well past the 1000 ms throttle the throttle test checks,
    // so the first request goes through.
    g_lastSwitchTick = GetTickCount() - 60000;
  }
  void TearDown() override {
    // The worker is drained and its confirmations applied before any shared state is reset, so
    // nothing from this test applies afterwards.
    WaitOptionWorkerIdle(10000);
    RunConfirmedOptions();
    g_launcherWnd = nullptr;
    InterlockedExchange(&g_gameMode3D, 0);
    g_logFileSeams = savedLogSeams_;
    // The log path is emptied under g_logLock, the same lock LogText reads it under.
    AcquireSRWLockExclusive(&g_logLock);
    g_logFilePath[0] = 0;
    ReleaseSRWLockExclusive(&g_logLock);
    SettingsFileTest::TearDown();
  }

  static std::string LogText() {
    // Only the path is read under the shared lock; the file is read after it is released.
    AcquireSRWLockShared(&g_logLock);
    std::wstring path = g_logFilePath;
    ReleaseSRWLockShared(&g_logLock);
    return ReadWholeFile(path);
  }

  static std::vector<Exchange> Exchanges() {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    return g_exchanges;
  }

  // The worker has asked; the window's procedure would now run the confirmations.
  static void Settle() {
    // A fatal assertion, so a worker still busy after 10 s ends the case; callers wrap Settle in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(WaitOptionWorkerIdle(10000));
    RunConfirmedOptions();
  }

  LauncherStandIn launcher_;
  LogFileSeams savedLogSeams_;
};

// Each case resets the settings file, the mode, the switch tick and the reply script, makes one
// request and settles. It then checks the mode, the launcher's notice, the settings key and the
// log line. For example, the client's own 3D request echoed leaves mode 1, sends notice 0x1014
// with 2, and stores MouseMode=3.
TEST_F(SwitchTest, WhatEachConfirmationAppliesForEachRequest) {
  enum Request { HOT_KEY, LAUNCHER_3D, LAUNCHER_2D, OWN_3D, LAUNCHER_8M, OWN_6M, LAUNCHER_10M };
  struct Case {
    const char* name;
    Request request;
    int modeBefore;
    ReplyKind reply;
    uint32_t replyValue;
    int modeAfter;
    WPARAM noticeCode;  // 0: no notice
    LPARAM noticeValue;
    const char* stored;  // "key=value" in the settings file, or null: no file
    const char* logged;  // null: nothing particular
  } cases[] = {
      {"hot key in 2D, echoed", HOT_KEY, 0, ECHO, 0, 1, 0x1004, 3, "MouseMode=3",
       "switch game mode to 3D \r\n"},
      {"hot key in 3D, echoed", HOT_KEY, 1, ECHO, 0, 0, 0x1004, 2, "MouseMode=2",
       "switch game mode to 2D \r\n"},
      {"launcher asks 3D, echoed", LAUNCHER_3D, 0, ECHO, 0, 1, 0x1004, 3, "MouseMode=3",
       "succeed to switch game mode to 3D \r\n"},
      {"launcher asks 2D, echoed", LAUNCHER_2D, 1, ECHO, 0, 0, 0x1004, 2, "MouseMode=2",
       "succeed to switch game mode to 2D \r\n"},
      {"own 3D, echoed: the launcher hears 2", OWN_3D, 0, ECHO, 0, 1, 0x1014, 2, "MouseMode=3",
       "succeed to switch game mode to 3D \r\n"},
      {"the reply's mode is what applies", LAUNCHER_3D, 1, VALUE, 2, 0, 0x1004, 2,
       "MouseMode=2", nullptr},
      {"a mode that is none", LAUNCHER_3D, 0, VALUE, 7, 0, 0, 0, nullptr, nullptr},
      {"a reply for another option", LAUNCHER_3D, 0, OTHER_OPTION, 0, 0, 0, 0, nullptr, nullptr},
      {"a reply of another kind", LAUNCHER_3D, 0, OTHER_KIND, 0, 0, 0, 0, nullptr, nullptr},
      {"a short reply", LAUNCHER_3D, 0, SHORT, 0, 0, 0, 0, nullptr, nullptr},
      {"no reply", LAUNCHER_3D, 0, NONE, 0, 0, 0, 0, nullptr, nullptr},
      {"launcher's 8 Mbit/s, echoed", LAUNCHER_8M, 0, ECHO, 0, 0, 0x1005, 8000000, "Quality=8",
       "change bitrate success \r\n"},
      {"own 6 Mbit/s, echoed: not stored", OWN_6M, 0, ECHO, 0, 0, 0x1015, 6000000, nullptr,
       "change bitrate success \r\n"},
      {"a bitrate of 5 Mbit/s", LAUNCHER_10M, 0, VALUE, 5000000, 0, 0, 0, nullptr, nullptr},
      {"the reply's bitrate is what applies", LAUNCHER_10M, 0, VALUE, 4000000, 0, 0x1005,
       4000000, "Quality=4", nullptr},
      {"no bitrate reply", LAUNCHER_8M, 0, NONE, 0, 0, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log's size beforehand, so the search looks only at text this case appended.
    size_t logBefore = LogText().size();
    // With the file deleted, an empty read means this case wrote nothing, since ReadWholeFile
    // gives "" for a file it cannot open.
    DeleteFileW(SettingsPath().c_str());
    InterlockedExchange(&g_gameMode3D, c.modeBefore);
    // Reset per case, since a launcher bitrate confirmation moves the tick and would throttle the
    // next bitrate case.
    g_lastSwitchTick = GetTickCount() - 60000;
    {
      std::lock_guard<std::mutex> lock(g_hostMutex);
      g_replyKind = c.reply;
      g_replyValue = c.replyValue;
    }
    size_t noticesBefore = launcher_.Notices().size();
    switch (c.request) {
      case HOT_KEY: Switch23DMode(); break;
      case LAUNCHER_3D: SwitchGameMode(GAME_MODE_3D, 1); break;
      case LAUNCHER_2D: SwitchGameMode(GAME_MODE_2D, 1); break;
      case OWN_3D: SwitchGameMode(GAME_MODE_3D, 0); break;
      case LAUNCHER_8M: ChangeBitrate(8, 1); break;
      case OWN_6M: ChangeBitrate(6, 0); break;
      case LAUNCHER_10M: ChangeBitrate(10, 1); break;
    }
    ASSERT_NO_FATAL_FAILURE(Settle());
    EXPECT_EQ(g_gameMode3D, c.modeAfter);
    if (c.noticeCode != 0) {
      // Notices arrive asynchronously, so the expected one is waited for. launcher_.Settle then
      // lets any further notice land, which makes the count check exact.
      ASSERT_TRUE(launcher_.WaitForNotices(noticesBefore + 1, 5000));
    }
    ASSERT_TRUE(launcher_.Settle());
    std::vector<ReceivedNotice> notices = launcher_.Notices();
    ASSERT_EQ(notices.size(), noticesBefore + (c.noticeCode != 0 ? 1 : 0));
    if (c.noticeCode != 0) {
      EXPECT_EQ(notices.back().code, c.noticeCode);
      EXPECT_EQ(notices.back().value, c.noticeValue);
    }
    std::string stored = ReadWholeFile(SettingsPath());
    if (c.stored != nullptr) {
      EXPECT_NE(stored.find(c.stored), std::string::npos) << stored;
    } else {
      EXPECT_EQ(stored, "") << "the settings file was written";
    }
    if (c.logged != nullptr) {
      EXPECT_NE(LogText().find(c.logged, logBefore), std::string::npos);
    }
  }
}

// A launcher request is sent at 1000 ms after the last switch but not at 999, and it moves the
// tick. The client's own request is throttled too (500 ms is refused), but it never moves the
// tick.
TEST_F(SwitchTest, TheBitrateThrottleAndWhoSetsTheSwitchTick) {
  struct Case {
    const char* name;
    DWORD sinceLastSwitch;
    int fromLauncher;
    bool asked;
    bool tickMoved;
  } cases[] = {
      {"999 ms after a switch", 999, 1, false, false},
      {"1000 ms after a switch", 1000, 1, true, true},
      {"the client's own, 1000 ms after", 1000, 0, true, false},
      {"the client's own, 500 ms after", 500, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case holds for the tick the test read: when the clock stepped before the throttle
    // read it (999 ms became 1000), the attempt tells nothing and is made again.
    for (int attempt = 1;; attempt++) {
      // `before` is read per attempt; the Settle ahead of each retry has already counted the
      // earlier attempt's exchange.
      size_t before = Exchanges().size();
      DWORD now = GetTickCount();
      DWORD last = now - c.sinceLastSwitch;
      g_lastSwitchTick = last;
      ChangeBitrate(8, c.fromLauncher);
      // If the tick changed between `now` and the request's end, the throttle may have seen a
      // different elapsed time, such as 999 ms read as 1000.
      bool clockStood = GetTickCount() == now;
      ASSERT_NO_FATAL_FAILURE(Settle());
      // Up to 50 attempts; if every one stepped the clock, the checks below still run and report
      // it.
      if (!clockStood && attempt < 50) continue;
      EXPECT_TRUE(clockStood) << "the clock stepped in every attempt";
      EXPECT_EQ(Exchanges().size(), before + (c.asked ? 1 : 0));
      EXPECT_EQ(g_lastSwitchTick != last, c.tickMoved);
      break;
    }
  }
}

TEST_F(SwitchTest, RequestsReturnAtOnceAndReachTheHostOneAtATimeInOrder) {
  // A request that waited for the host would take a whole reply, a second or more: half of it
  // is room for a loaded machine.
  const DWORD kReplyDelayMs = 1000;
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    g_replyDelayMs = kReplyDelayMs;
  }
  DWORD slowest = 0;
  // The non-capturing lambdas below convert to the plain function pointer `timed` takes.
  auto timed = [&](void (*request)()) {
    DWORD started = GetTickCount();
    request();
    slowest = std::max(slowest, GetTickCount() - started);
  };
  timed([] { SwitchGameMode(GAME_MODE_3D, 1); });
  timed([] { ChangeBitrate(8, 1); });
  timed([] {
    // The tick is moved back so this third request, made milliseconds after the bitrate request,
    // is not held back by the switch tick.
    g_lastSwitchTick = GetTickCount() - 60000;
    SwitchGameMode(GAME_MODE_2D, 0);
  });
  printf("slowest request: %lu ms, against a reply of %lu ms\n",
         static_cast<unsigned long>(slowest), static_cast<unsigned long>(kReplyDelayMs));
  // 500 ms: a request that waited for the 1000 ms reply would pass it even on a fast machine.
  EXPECT_LT(slowest, kReplyDelayMs / 2) << "a request waited for the host";
  ASSERT_NO_FATAL_FAILURE(Settle());
  std::vector<Exchange> exchanges = Exchanges();
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[0].option, SPECIAL_OPTION_GAME_MODE);
  EXPECT_EQ(exchanges[0].value, static_cast<uint32_t>(GAME_MODE_3D));
  EXPECT_EQ(exchanges[1].option, SPECIAL_OPTION_BITRATE);
  EXPECT_EQ(exchanges[1].value, 8000000u);
  EXPECT_EQ(exchanges[2].value, static_cast<uint32_t>(GAME_MODE_2D));
  EXPECT_EQ(g_mostInside.load(), 1) << "two requests waited for the host at once";
  for (size_t i = 1; i < exchanges.size(); i++) {
    // Each exchange began only after the one before had its reply, so the host got them strictly
    // one after another.
    EXPECT_GE(exchanges[i].startedAt, exchanges[i - 1].endedAt) << i;
  }
}

// After six hides the count is negative, and ShowMouseCursor must still bring it to 0: the next
// ShowCursor(FALSE) returns -1. From a count of 4, HideMouseCursor must leave -1: ShowCursor(TRUE)
// then returns 0. The log records those counts.
TEST_F(LogFileTest, TheCursorIsShownOrHiddenWhateverItsCountWas) {
  ASSERT_EQ(InitLogFile(), 1);
  for (int i = 0; i < 6; i++) ShowCursor(FALSE);
  ShowMouseCursor();
  EXPECT_EQ(ShowCursor(FALSE), -1) << "the count was 0 after ShowMouseCursor";
  ShowCursor(TRUE);
  for (int i = 0; i < 4; i++) ShowCursor(TRUE);
  HideMouseCursor();
  EXPECT_EQ(ShowCursor(TRUE), 0) << "the count was -1 after HideMouseCursor";
  ShowMouseCursor();
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("show cursor \r\n"), std::string::npos);
  EXPECT_NE(log.find("show cursor : 0 \r\n"), std::string::npos);
  EXPECT_NE(log.find("hide cursor : -1 \r\n"), std::string::npos);
}

}  // namespace
