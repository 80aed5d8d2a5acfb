// Stopping the side channels: while both are connected and busy, many times over; while one
// still waits for its connect; and before they ever started.
#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>

#include "channel_fixture.h"
#include "channels/arrow_push_channel.h"
#include "channels/arrow_push_proc.h"
#include "channels/network_delay_channel.h"
#include "channels/network_delay_proc.h"
#include "channels/pushed_cursor.h"
#include "channels/side_channel.h"

namespace {

class SideChannelStopTest : public ChannelTest {
 protected:
  void TearDown() override {
    ChannelTest::TearDown();
    window_.reset();
    if (g_pushedCursor != nullptr) DestroyCursor(g_pushedCursor);
    g_pushedCursor = nullptr;
  }
  std::unique_ptr<CursorWindow> window_;
};

TEST_F(SideChannelStopTest, StoppingBeforeAnyStartDoesNothing) {
  DWORD start = GetTickCount();
  StopSideChannels();
  StopSideChannels();
  EXPECT_LT(GetTickCount() - start, 500u);
}

TEST_F(SideChannelStopTest, BothChannelsBusyStoppedFiftyTimesOver) {
  // Probes are held a while, so a stop often finds the delay thread inside its wait; the
  // cursor thread asks every 15 ms and gets a new picture each time.
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"echo:150", L"--poll-reply",
                                     L"op:4.2", L"--cursor-reply", L"changing:16x16"}));
  window_.reset(new CursorWindow());
  const int threadsBefore = ThreadsOfThisProcess();
  ASSERT_GT(threadsBefore, 0);
  const int kRounds = 50;
  DWORD longestStop = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(StartSideChannelThread(&g_networkDelayChannel, NetworkDelayProc));
    ASSERT_TRUE(StartSideChannelThread(&g_arrowPushChannel, ArrowPushProc));
    ASSERT_TRUE(WaitUntil(
        [] { return g_networkDelayConnected != 0 && g_arrowPushConnected != 0; }, 20000));
    // Somewhere in their cycles: from at once to well inside a delay cycle.
    Sleep(static_cast<DWORD>((round * 37) % 400));
    DWORD start = GetTickCount();
    StopSideChannels();
    DWORD took = GetTickCount() - start;
    if (took > longestStop) longestStop = took;
    ASSERT_EQ(g_networkDelayThread, nullptr) << "NetworkDelayProc did not end";
    ASSERT_EQ(g_arrowPushThread, nullptr) << "ArrowPushProc did not end";
    EXPECT_EQ(g_networkDelayHost, nullptr);
    EXPECT_EQ(g_arrowPushHost, nullptr);
    EXPECT_EQ(g_networkDelayConnected, 0);
    EXPECT_EQ(g_arrowPushConnected, 0);
  }
  const int threadsAfter = ThreadsOfThisProcess();
  printf("%d rounds: longest stop %lu ms; threads %d before, %d after\n", kRounds,
         static_cast<unsigned long>(longestStop), threadsBefore, threadsAfter);
  EXPECT_LT(longestStop, static_cast<DWORD>(SIDE_CHANNEL_STOP_WAIT_MS)) << "a stop ran into its bound";
  // A thread left behind in each round would be fifty; a few are the system's own workers.
  EXPECT_LE(threadsAfter, threadsBefore + 4) << "threads were left behind";
  // Every connection of both channels was closed by its thread, towards the host too.
  ASSERT_TRUE(WaitUntil([&] { return host_.Lines("side-disconnect").size() >= 2u * kRounds; },
                        20000))
      << host_.Lines("side-disconnect").size() << " disconnects";
  EXPECT_EQ(SideConnects("delay"), static_cast<size_t>(kRounds));
  EXPECT_EQ(SideConnects("cursor"), static_cast<size_t>(kRounds));
  EXPECT_EQ(Occurrences(LogText(), "did not end within"), 0u);
}

TEST_F(SideChannelStopTest, AChannelStillConnectingStopsAtOnceAndAsksNothing) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--delay-server", L"silent"}));
  // The full 10-s connect wait: the stop must not have to sit it out.
  SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", nullptr);
  ASSERT_TRUE(StartSideChannelThread(&g_networkDelayChannel, NetworkDelayProc));
  Sleep(500);
  DWORD start = GetTickCount();
  StopSideChannels();
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_EQ(g_networkDelayThread, nullptr);
  EXPECT_EQ(g_networkDelayHost, nullptr);
  std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "NetworkDelayProc exit(-1)"), 0u) << "no question after a stop";
  EXPECT_EQ(Occurrences(log, "NetworkDelayProc return 0 "), 1u) << log;
}

}  // namespace
