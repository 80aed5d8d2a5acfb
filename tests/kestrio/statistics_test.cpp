// The statistics threads: one table of what a period's counts give (notices to the launcher,
// to the window the shared-data library names, the start-check message), the threads' own
// rhythm under a shortened second, and that shortened second's setting.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <functional>
#include <thread>

#include "box_watcher.h"
#include "channel_fixture.h"
#include "game_mode_switch.h"
#include "client_window.h"
#include "connection.h"
#include "dropped_frames.h"
#include "frame_counters.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "log_fixture.h"
#include "log_file.h"
#include "netflow.h"
#include "settings_file.h"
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

// The settings file in the test's scratch folder.
std::wstring g_settingsAppData;
BOOL ScratchAppData(wchar_t* folder) {
  lstrcpynW(folder, g_settingsAppData.c_str(), MAX_PATH);
  return TRUE;
}
const SettingsFileSeams g_realSettingsSeams = g_settingsFileSeams;

const char kServer[] = "127.0.0.1";

class StatisticsTest : public LogFileTest {
 protected:
  void SetUp() override {
    HalvaneWindow();
    ASSERT_NO_FATAL_FAILURE(LogFileTest::SetUp());
    ASSERT_EQ(InitLogFile(), 1);
    g_launcherWnd = launcher_.Window();
    g_mainWnd = ownWindow_.Window();
    strcpy(g_serverAddress, kServer);
    g_settingsAppData = AppData();
    g_settingsFileSeams.getAppDataFolder = ScratchAppData;
    ASSERT_TRUE(InitNetflowStat());
    ASSERT_TRUE(InitNetQualityService());
    ASSERT_TRUE(InitFrameStatistics());
  }
  void TearDown() override {
    g_launcherWnd = nullptr;
    g_mainWnd = nullptr;
    g_gameMode3D = 0;
    g_settingsFileSeams = g_realSettingsSeams;
    SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", nullptr);
    LogFileTest::TearDown();
  }

  LauncherStandIn launcher_;
  LauncherStandIn ownWindow_;  // in the streaming window's place, for its delayed commands

 public:
  std::wstring SettingsPath() const { return JoinPath(LogFolder(), L"Kestrio.ini"); }
  // Writes the settings file anew with the keys that are not null.
  void StoreSettings(const char* mouseMode, const char* address, const char* quality) const {
    DeleteFileW(SettingsPath().c_str());
    const std::pair<const wchar_t*, const char*> keys[] = {
        {L"MouseMode", mouseMode}, {L"CurrentAddress", address}, {L"Quality", quality}};
    for (const auto& key : keys) {
      if (key.second != nullptr) {
        WritePrivateProfileStringW(L"Kestrio", key.first, Widen(key.second).c_str(),
                                   SettingsPath().c_str());
      }
    }
  }
  std::string StoredAddress() const {
    wchar_t text[64] = {0};
    GetPrivateProfileStringW(L"Kestrio", L"CurrentAddress", L"", text, 64, SettingsPath().c_str());
    return Narrow(text);
  }
};

// One period, or one step of a statistics thread, and what it gives.
struct Row {
  const char* what;
  std::function<void(const StatisticsTest*)> before;  // counts raised, settings stored
  std::function<int()> step;    // the statistics thread's step at the period's end
  Notices toLauncher;           // to g_launcherWnd
  Notices toHalvaneWindow;      // to the window GetHalvaneWnd names
  Notices toOwnWindow;          // the client's delayed commands to its own window
  const char* box;              // the message shown, or null
  int result;                   // what the step returns
  bool restores = false;        // the step is the restore, which stores the current server
};

void Repeat(int times, void (*count)()) {
  for (int i = 0; i < times; ++i) count();
}

std::function<void(const StatisticsTest*)> Counting(std::function<void()> count) {
  return [count](const StatisticsTest*) { count(); };
}

TEST_F(StatisticsTest, WhatEachPeriodAndStepGives) {
  ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8";
  // The pause after a restored 3D mode, shortened.
  SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", "10");
  auto rate = [] { return ReportDownstreamRate(); };
  auto quality = [] { return CheckNetworkQuality(); };
  auto frames = [] { return WatchFrameRate(); };
  auto start = [] { return CheckFramesAtStart() ? 1 : 0; };
  auto restore = [] { return static_cast<int>(RestorePreviousChoices()); };
  auto noLauncher = [](std::function<void()> count) {
    return [count](const StatisticsTest*) {
      g_launcherWnd = nullptr;
      count();
    };
  };
  auto stored = [](const char* mouseMode, const char* address, const char* quality,
                   LONG gameMode3D = 0) {
    return [=](const StatisticsTest* test) {
      test->StoreSettings(mouseMode, address, quality);
      g_gameMode3D = gameMode3D;
    };
  };
  const Notices to3D = {{NOTIFY_OWN_GAME_MODE_3D, 0}};
  const Row rows[] = {
      {"2047 bytes give a rate of 0", Counting([] { CountNetflowBytes(2047); }), rate,
       {{CLIENT_NOTICE_DOWNSTREAM_RATE, 0}}, {}, {}, nullptr, 0},
      {"4096 bytes give 2", Counting([] { CountNetflowBytes(4096); }), rate,
       {{CLIENT_NOTICE_DOWNSTREAM_RATE, 2}}, {}, {}, nullptr, 2},
      {"5 MB in pieces give 2560",
       Counting([] { for (int i = 0; i < 5120; ++i) CountNetflowBytes(1024); }), rate,
       {{CLIENT_NOTICE_DOWNSTREAM_RATE, 2560}}, {}, {}, nullptr, 2560},
      {"the rate without a launcher window goes nowhere",
       noLauncher([] { CountNetflowBytes(4096); }), rate, {}, {}, {}, nullptr, 2},
      {"20 dropped frames are no bad network", Counting([] { Repeat(20, CountDroppedFrame); }),
       quality, {}, {}, {}, nullptr, 20},
      {"21 are, told to GetHalvaneWnd's window", Counting([] { Repeat(21, CountDroppedFrame); }),
       quality, {}, {{CLIENT_NOTICE_BAD_NETWORK, 0}}, {}, nullptr, 21},
      {"29 pictures shown in a second are frame loss",
       Counting([] { Repeat(29, CountPictureShown); }), frames, {{CLIENT_NOTICE_FRAME_LOSS, 0}}, {},
       {}, nullptr, 29},
      {"30 are not", Counting([] { Repeat(30, CountPictureShown); }), frames, {}, {}, {}, nullptr,
       30},
      {"frame loss without a launcher window goes nowhere", noLauncher([] {}), frames, {}, {}, {},
       nullptr, 0},
      {"4 pictures by the start check give the message",
       Counting([] { Repeat(4, CountPictureShown); }), start, {}, {}, {}, kNoVideoText, 0},
      {"5 do not", Counting([] { Repeat(5, CountPictureShown); }), start, {}, {}, {}, nullptr, 1},
      {"3D stored for the same server is restored", stored("3", kServer, nullptr), restore, {},
       {}, to3D, nullptr, RESTORE_DONE, true},
      {"3D stored for another server is not", stored("3", "10.1.2.3", nullptr), restore, {}, {},
       {}, nullptr, RESTORE_DONE, true},
      {"3D while in 3D already asks for nothing", stored("3", kServer, nullptr, 1), restore, {},
       {}, {}, nullptr, RESTORE_DONE, true},
      {"2D stored restores nothing", stored("2", kServer, nullptr), restore, {}, {}, {}, nullptr,
       RESTORE_DONE, true},
      {"bitrate 6 is restored for any server", stored(nullptr, "10.1.2.3", "6"), restore, {}, {},
       {{NOTIFY_OWN_BITRATE_SWITCH, 6}}, nullptr, RESTORE_DONE, true},
      {"bitrate 5 is none", stored(nullptr, kServer, "5"), restore, {}, {}, {}, nullptr,
       RESTORE_DONE, true},
      {"3D, then the bitrate", stored("3", kServer, "10"), restore, {}, {},
       {{NOTIFY_OWN_GAME_MODE_3D, 0}, {NOTIFY_OWN_BITRATE_SWITCH, 10}}, nullptr, RESTORE_DONE,
       true},
      {"no stored address: the current one is stored and nothing restored",
       stored("3", nullptr, "8"), restore, {}, {}, {}, nullptr, RESTORE_NOTHING_STORED, true},
  };
  LauncherStandIn& halvane = HalvaneWindow().window;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh period: every counter from 0.
    ASSERT_TRUE(InitNetflowStat());
    ASSERT_TRUE(InitNetQualityService());
    ASSERT_TRUE(InitFrameStatistics());
    g_launcherWnd = launcher_.Window();
    size_t launcherFrom = launcher_.Notices().size(), halvaneFrom = halvane.Notices().size(),
           ownFrom = ownWindow_.Notices().size();

    row.before(this);
    BoxWatcher boxes(GetCurrentProcessId());
    int result = -1;
    // A message box holds the step until the watcher answers it.
    std::thread step([&] { result = row.step(); });
    if (row.box != nullptr) {
      ASSERT_TRUE(boxes.WaitForBoxes(1, 15000));
    }
    step.join();
    // The step posts its notices before it returns; each window has them once it settled.
    ASSERT_TRUE(launcher_.Settle());
    ASSERT_TRUE(halvane.Settle());
    ASSERT_TRUE(ownWindow_.Settle());

    EXPECT_EQ(result, row.result);
    EXPECT_EQ(NoticesSince(launcher_, launcherFrom), row.toLauncher);
    EXPECT_EQ(NoticesSince(halvane, halvaneFrom), row.toHalvaneWindow);
    EXPECT_EQ(NoticesSince(ownWindow_, ownFrom), row.toOwnWindow);
    if (row.restores) {
      EXPECT_EQ(StoredAddress(), kServer) << "the current server is stored every time";
    }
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
  EXPECT_EQ(Occurrences(log, "auto change to 3D mode "), 2u);
  EXPECT_EQ(Occurrences(log, "auto change bitrate after reconnect "), 2u);
  EXPECT_EQ(Occurrences(log, "write ip address to profile "), 8u);
}

// --- The threads themselves.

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

TEST_F(StatisticsTest, TheFirstRateComesAtOnce) {
  // Whole seconds: the first report, made before the first pause, comes long before one.
  DWORD started = GetTickCount();
  DWORD code = RunThread(NetflowStatProc, &g_netflowStatRun, [&] {
    ASSERT_TRUE(launcher_.WaitForNotices(1, 5000));
  });
  EXPECT_EQ(code, 0u);
  std::vector<ReceivedNotice> notices = launcher_.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_LT(notices[0].postedAt - started, 1000u) << "the first report waited for a pause";
}

// With a second of 40 ms.

class StatisticsThreadTest : public StatisticsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StatisticsTest::SetUp());
    SetEnvironmentVariableA("KESTRIO_TEST_STATS_SECOND_MS", std::to_string(kSecondMs).c_str());
  }
  static const DWORD kSecondMs = 40;
};

TEST_F(StatisticsThreadTest, TheRateComesEveryTwoSeconds) {
  DWORD code = RunThread(NetflowStatProc, &g_netflowStatRun, [&] {
    ASSERT_TRUE(launcher_.WaitForNotices(1, 5000));
    // Counted from the next period on: the first report has already gone.
    CountNetflowBytes(8192);
    ASSERT_TRUE(WaitUntil([&] { return launcher_.Notices().size() >= 6; }, 10000));
  });
  EXPECT_EQ(code, 0u);
  std::vector<ReceivedNotice> notices = launcher_.Notices();
  ASSERT_GE(notices.size(), 6u);
  long rates = 0;
  for (const ReceivedNotice& notice : notices) {
    EXPECT_EQ(notice.code, static_cast<WPARAM>(CLIENT_NOTICE_DOWNSTREAM_RATE));
    rates += static_cast<long>(notice.value);
  }
  EXPECT_EQ(rates, 4) << "8192 bytes are 4 KB/s in the one period that counted them";
  // Five periods of two seconds each at least (a loaded machine only makes them longer).
  EXPECT_GE(notices[5].postedAt - notices[0].postedAt, 5 * 2 * kSecondMs - 20);
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("NetflowStatProc start "), std::string::npos) << log;
  EXPECT_NE(log.find("NetflowStatProc return 0 "), std::string::npos);
}

TEST_F(StatisticsThreadTest, BadNetworkIsToldAfterAPeriodWithTooManyDroppedFrames) {
  LauncherStandIn& halvane = HalvaneWindow().window;
  const size_t before = halvane.Notices().size();
  // The thread sets the count to 0 as it starts; counts raised before that would be lost.
  g_droppedFrameCount = -1000;
  DWORD code = RunThread(NetworkQualityProc, &g_networkQualityRun, [&] {
    ASSERT_TRUE(WaitUntil([] { return g_droppedFrameCount == 0; }, 10000));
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

// The shut-down stops the render thread first: frames dropped then are no news, and once it
// has stopped the threads, the launcher hears nothing more from them.
TEST_F(StatisticsThreadTest, NothingIsToldOnceTheShutDownStoppedTheThreads) {
  LauncherStandIn& halvane = HalvaneWindow().window;
  const size_t before = halvane.Notices().size();
  g_droppedFrameCount = -1000;
  DWORD code = RunThread(NetworkQualityProc, &g_networkQualityRun, [&] {
    ASSERT_TRUE(WaitUntil([] { return g_droppedFrameCount == 0; }, 10000));
    StopStatisticsThreads();
    Repeat(25, CountDroppedFrame);
    // A thread the stop missed tells at the end of its pause of two seconds: a dozen of them
    // leave it room for that on a loaded machine.
    Sleep(25 * kSecondMs);
  });
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(halvane.Settle());
  EXPECT_TRUE(NoticesSince(halvane, before).empty()) << "told after the stop";
}

TEST_F(StatisticsThreadTest, NoVideoByTheStartCheckShowsTheMessageAndEndsTheThread) {
  BoxWatcher boxes(GetCurrentProcessId());
  DWORD started = GetTickCount();
  // The thread sets the counts to 0 as it starts; pictures counted before that would be lost.
  g_totalFrameCount = -1000;
  HANDLE thread = CreateThread(nullptr, 0, FrameStaticProc, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(WaitUntil([] { return g_totalFrameCount == 0; }, 10000));
  Repeat(4, CountPictureShown);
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
