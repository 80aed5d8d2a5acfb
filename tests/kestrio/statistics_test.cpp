// The statistics threads: one table of what a period's counts give (notices to the launcher,
// to the window the shared-data library names, the start-check message), the threads' own
// rhythm under a shortened second, and that shortened second's setting.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <thread>

#include "box_watcher.h"
#include "channel_fixture.h"
#include "connection.h"
#include "dropped_frames.h"
#include "frame_counters.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "log_fixture.h"
#include "log_file.h"
#include "netflow.h"
#include "statistics/frame_static.h"
#include "statistics/netflow_stat.h"
#include "statistics/network_quality.h"
#include "test_folder.h"
#include "test_settings.h"

namespace {

const char kNoVideoText[] = u8"连接超时，请退出重试！(0x5004)。";

// The window the shared-data double names as the launcher's (GetHalvaneWnd), apart from the
// one read at start (g_launcherWnd): the bad-network notice must go to the former. The double
// reads its settings once per process, at the first call.
struct SharedDataLauncher {
  TestFolder folder;
  LauncherStandIn window;
  SharedDataLauncher() {
    std::wstring config = JoinPath(folder.Path(), L"plexcore.ini");
    char line[64];
    snprintf(line, sizeof line, "halvane_wnd=0x%lx\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window.Window())));
    WriteWholeFile(config, line);
    SetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", config.c_str());
  }
};

SharedDataLauncher& HalvaneWindow() {
  static SharedDataLauncher launcher;
  return launcher;
}

typedef std::vector<std::pair<WPARAM, long>> Notices;

Notices NoticesSince(const LauncherStandIn& window, size_t from) {
  Notices notices;
  std::vector<ReceivedNotice> all = window.Notices();
  for (size_t i = from; i < all.size(); ++i) notices.emplace_back(all[i].code, all[i].value);
  return notices;
}

class StatisticsTest : public LogFileTest {
 protected:
  void SetUp() override {
    HalvaneWindow();
    ASSERT_NO_FATAL_FAILURE(LogFileTest::SetUp());
    ASSERT_EQ(InitLogFile(), 1);
    g_launcherWnd = launcher_.Window();
    ASSERT_TRUE(InitNetflowStat());
    ASSERT_TRUE(InitNetQualityService());
    ASSERT_TRUE(InitFrameStatistics());
  }
  void TearDown() override {
    g_launcherWnd = nullptr;
    SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", nullptr);
    LogFileTest::TearDown();
  }

  LauncherStandIn launcher_;
};

struct Row {
  const char* what;
  std::function<void()> count;  // what the raising threads counted in the period
  std::function<void()> check;  // the statistics thread's step at the period's end
  Notices toLauncher;           // to g_launcherWnd
  Notices toHalvaneWindow;      // to the window GetHalvaneWnd names
  const char* box;              // the message shown, or null
  bool noLauncherWindow;
};

void Repeat(int times, void (*count)()) {
  for (int i = 0; i < times; ++i) count();
}

TEST_F(StatisticsTest, WhatEachPeriodsCountsGive) {
  ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8";
  auto rate = [] { ReportDownstreamRate(); };
  auto quality = [] { CheckNetworkQuality(); };
  auto frames = [] { WatchFrameRate(); };
  auto start = [] { CheckFramesAtStart(); };
  const Row rows[] = {
      {"2047 bytes give a rate of 0", [] { CountNetflowBytes(2047); }, rate,
       {{CLIENT_NOTICE_DOWNSTREAM_RATE, 0}}, {}, nullptr, false},
      {"4096 bytes give 2", [] { CountNetflowBytes(4096); }, rate,
       {{CLIENT_NOTICE_DOWNSTREAM_RATE, 2}}, {}, nullptr, false},
      {"5 MB in pieces give 2560", [] { for (int i = 0; i < 5120; ++i) CountNetflowBytes(1024); },
       rate, {{CLIENT_NOTICE_DOWNSTREAM_RATE, 2560}}, {}, nullptr, false},
      {"the rate without a launcher window goes nowhere", [] { CountNetflowBytes(4096); }, rate,
       {}, {}, nullptr, true},
      {"20 dropped frames are no bad network", [] { Repeat(20, CountDroppedFrame); }, quality, {},
       {}, nullptr, false},
      {"21 are, told to GetHalvaneWnd's window", [] { Repeat(21, CountDroppedFrame); }, quality,
       {}, {{CLIENT_NOTICE_BAD_NETWORK, 0}}, nullptr, false},
      {"29 render passes in a second are frame loss", [] { Repeat(29, CountRenderPass); }, frames,
       {{CLIENT_NOTICE_FRAME_LOSS, 0}}, {}, nullptr, false},
      {"30 are not", [] { Repeat(30, CountRenderPass); }, frames, {}, {}, nullptr, false},
      {"frame loss without a launcher window goes nowhere", [] {}, frames, {}, {}, nullptr, true},
      {"4 passes by the start check give the message", [] { Repeat(4, CountRenderPass); }, start,
       {}, {}, kNoVideoText, false},
      {"5 do not", [] { Repeat(5, CountRenderPass); }, start, {}, {}, nullptr, false},
  };
  LauncherStandIn& halvane = HalvaneWindow().window;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh period: every counter from 0.
    ASSERT_TRUE(InitNetflowStat());
    ASSERT_TRUE(InitNetQualityService());
    ASSERT_TRUE(InitFrameStatistics());
    g_launcherWnd = row.noLauncherWindow ? nullptr : launcher_.Window();
    size_t launcherFrom = launcher_.Notices().size(), halvaneFrom = halvane.Notices().size();

    row.count();
    BoxWatcher boxes(GetCurrentProcessId());
    std::thread step(row.check);  // a message box holds it until the watcher answers
    if (row.box != nullptr) {
      ASSERT_TRUE(boxes.WaitForBoxes(1, 15000));
    }
    step.join();
    Sleep(100);

    EXPECT_EQ(NoticesSince(launcher_, launcherFrom), row.toLauncher);
    EXPECT_EQ(NoticesSince(halvane, halvaneFrom), row.toHalvaneWindow);
    std::vector<BoxRecord> shown = boxes.Boxes();
    if (row.box == nullptr) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].TextUtf8(), row.box);
      EXPECT_EQ(shown[0].CaptionUtf8(), u8"提示");
      EXPECT_EQ(shown[0].owner, nullptr);
      EXPECT_TRUE(shown[0].HasButton(IDOK));
      EXPECT_FALSE(shown[0].HasButton(IDCANCEL));
    }
  }
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find(u8"下行网速： 2560 KB "), std::string::npos) << log;
  EXPECT_EQ(Occurrences(log, u8"网络差 "), 1u);
  // Logged whether or not there is a launcher to tell.
  EXPECT_EQ(Occurrences(log, "frame loss,  need to down quality "), 2u);
}

// --- The threads, with a second of 40 ms.

class StatisticsThreadTest : public StatisticsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StatisticsTest::SetUp());
    SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", std::to_string(kSecondMs).c_str());
  }
  static const DWORD kSecondMs = 40;
};

// Starts `proc`, lets `whileRunning` act, clears `run` and waits for the thread to end.
DWORD RunThread(LPTHREAD_START_ROUTINE proc, volatile LONG* run,
                const std::function<void()>& whileRunning) {
  *run = 1;
  HANDLE thread = CreateThread(nullptr, 0, proc, nullptr, 0, nullptr);
  if (thread == nullptr) return 0xdead;
  whileRunning();
  *run = 0;
  DWORD code = 0xdead;
  if (WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0) GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  return code;
}

TEST_F(StatisticsThreadTest, TheRateComesAtOnceAndThenEveryTwoSeconds) {
  DWORD started = GetTickCount();
  DWORD code = RunThread(NetflowStatProc, &g_netflowStatRun, [&] {
    ASSERT_TRUE(launcher_.WaitForNotices(1, 5000));
    // Counted from the next period on: the first report has already gone.
    CountNetflowBytes(8192);
    ASSERT_TRUE(WaitUntil([&] { return launcher_.Notices().size() >= 6; }, 10000));
  });
  EXPECT_EQ(code, 0u);
  std::vector<ReceivedNotice> notices = launcher_.Notices();
  ASSERT_GE(notices.size(), 6u);
  EXPECT_LT(notices[0].postedAt - started, 2 * kSecondMs) << "the first report waits for nothing";
  long rates = 0;
  for (const ReceivedNotice& notice : notices) {
    EXPECT_EQ(notice.code, static_cast<WPARAM>(CLIENT_NOTICE_DOWNSTREAM_RATE));
    rates += static_cast<long>(notice.value);
  }
  EXPECT_EQ(rates, 4) << "8192 bytes are 4 KB/s in the one period that counted them";
  // Five periods of two seconds each, give or take a loaded machine.
  DWORD span = notices[5].postedAt - notices[0].postedAt;
  EXPECT_GE(span, 5 * 2 * kSecondMs - 20);
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("NetflowStatProc start "), std::string::npos) << log;
  EXPECT_NE(log.find("NetflowStatProc return 0 "), std::string::npos);
}

TEST_F(StatisticsThreadTest, BadNetworkIsToldAfterAPeriodWithTooManyDroppedFrames) {
  LauncherStandIn& halvane = HalvaneWindow().window;
  const size_t before = halvane.Notices().size();
  DWORD code = RunThread(NetworkQualityProc, &g_networkQualityRun, [&] {
    Sleep(kSecondMs);  // after the thread has set its count to 0
    Repeat(25, CountDroppedFrame);
    ASSERT_TRUE(halvane.WaitForNotices(before + 1, 5000));
  });
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(NoticesSince(halvane, before), (Notices{{CLIENT_NOTICE_BAD_NETWORK, 0}}));
  EXPECT_TRUE(launcher_.Notices().empty()) << "not to the window read at start";
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("NetworkQualityProc start "), std::string::npos) << log;
  EXPECT_NE(log.find("NetworkQualityProc exit(0) "), std::string::npos);
}

TEST_F(StatisticsThreadTest, NoVideoByTheStartCheckShowsTheMessageAndEndsTheThread) {
  BoxWatcher boxes(GetCurrentProcessId());
  DWORD started = GetTickCount();
  HANDLE thread = CreateThread(nullptr, 0, FrameStaticProc, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  Sleep(4 * kSecondMs);  // after the thread has set its counters to 0
  Repeat(4, CountRenderPass);
  ASSERT_TRUE(boxes.WaitForBoxes(1, 15000));
  EXPECT_GE(GetTickCount() - started, 10 * kSecondMs - 20) << "ten seconds first";
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD code = 0xdead;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(boxes.Boxes()[0].TextUtf8(), kNoVideoText);
  EXPECT_TRUE(launcher_.Notices().empty()) << "no frame watch after the message";
}

TEST(StatisticsSecondTest, TheSettingReplacesTheSecondOnlyWithAPositiveNumber) {
  struct Case {
    const char* value;  // null: unset
    DWORD ms;
  } cases[] = {{nullptr, 1000}, {"", 1000}, {"0", 1000}, {"-5", 1000},
               {"12x", 1000},   {"50", 50},  {"1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", c.value);
    EXPECT_EQ(StatisticsSecondMs(), c.ms);
  }
  SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", nullptr);
}

}  // namespace
