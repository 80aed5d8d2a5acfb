// ShutdownClient runs once: callers that come while it runs wait for it to end, later callers
// return at once, and the launcher hears of the stop exactly once; the timer resolution the
// start-up raised is given back once, and nothing raises it again (the start-up's own raise, in
// Kestrio.exe, is checked end to end: kestrio_e2e_test). The process-wide shut-down can happen
// only once per process, so this program holds this one test.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client_shutdown.h"
#include "connection.h"
#include "control_stream.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "render_thread.h"
#include "timer_resolution.h"

namespace {

// Stands in for a render thread in the middle of a long pass: the shut-down waits for it.
const DWORD kRenderPassMs = 600;
std::atomic<DWORD> g_renderEndedAt{0};

DWORD WINAPI SlowRenderPass(LPVOID) {
  Sleep(kRenderPassMs);
  g_renderEndedAt = GetTickCount();
  return 0;
}

// The timer resolution's requests, by the resolution asked for.
std::atomic<int> g_periodsBegun{0};
std::atomic<int> g_periodsEnded{0};
std::atomic<UINT> g_periodAsked{0};

MMRESULT WINAPI CountBeginPeriod(UINT milliseconds) {
  g_periodAsked = milliseconds;
  g_periodsBegun++;
  return TIMERR_NOERROR;
}
MMRESULT WINAPI CountEndPeriod(UINT milliseconds) {
  if (milliseconds == g_periodAsked) g_periodsEnded++;
  return TIMERR_NOERROR;
}

struct CallerResult {
  DWORD returnedAt = 0;
  LONG controlConnected = -1;
};

TEST(ShutdownClientTest, RunsOnceAndEveryCallerWaitsForTheEnd) {
  LauncherStandIn launcher;
  g_launcherWnd = launcher.Window();
  ASSERT_NE(g_launcherWnd, nullptr);
  ASSERT_EQ(g_controlConnected, 1);
  ASSERT_FALSE(ShutdownBegun());
  g_timerResolutionSeams = {CountBeginPeriod, CountEndPeriod};
  RaiseTimerResolution();
  ASSERT_EQ(g_periodsBegun, 1);
  EXPECT_EQ(g_periodAsked, 1u);

  g_dxVideoRun = 1;
  g_dxVideoThread = CreateThread(nullptr, 0, SlowRenderPass, nullptr, 0, nullptr);
  ASSERT_NE(g_dxVideoThread, nullptr);

  const int kCallers = 4;
  std::vector<CallerResult> results(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&results, i] {
      ShutdownClient();
      results[i].returnedAt = GetTickCount();
      results[i].controlConnected = g_controlConnected;
    });
    // The first caller is inside the shut-down when the others come.
    if (i == 0) Sleep(100);
  }
  for (std::thread& caller : callers) caller.join();

  EXPECT_TRUE(ShutdownBegun());
  ASSERT_NE(g_renderEndedAt.load(), 0u) << "the shut-down did not wait for the render thread";
  for (int i = 0; i < kCallers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(results[i].returnedAt, g_renderEndedAt.load()) << "returned before the end";
    EXPECT_EQ(results[i].controlConnected, 0);
  }
  EXPECT_EQ(g_dxVideoRun, 0);
  EXPECT_EQ(g_dxVideoThread, nullptr);
  EXPECT_EQ(g_controlHost, nullptr);

  // A late caller changes nothing and posts nothing.
  ShutdownClient();
  ASSERT_TRUE(launcher.WaitForNotices(1, 5000));
  ASSERT_TRUE(launcher.Settle());
  std::vector<ReceivedNotice> notices = launcher.Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].code, static_cast<WPARAM>(CLIENT_NOTICE_STATE));
  EXPECT_EQ(notices[0].value, static_cast<LPARAM>(CLIENT_STATE_STOPPED));
  g_launcherWnd = nullptr;

  EXPECT_EQ(g_periodsEnded, 1) << "the timer resolution was not given back exactly once";
  RaiseTimerResolution();
  RestoreTimerResolution();
  EXPECT_EQ(g_periodsBegun, 1) << "raised again after the shut-down";
  EXPECT_EQ(g_periodsEnded, 1);
}

}  // namespace
