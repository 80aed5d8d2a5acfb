// The network-delay channel against the stream-host double, in this program: the delay it
// reports, its failures and reconnects, replies too long or too broken for it, and the
// server operations it relays.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "channel_fixture.h"
#include "channels/network_delay_channel.h"
#include "channels/network_delay_proc.h"
#include "channels/server_operations.h"
#include "channels/side_channel.h"
#include "connection.h"
#include "launcher_notice.h"
#include "side_channel_packet.h"
#include "windows_tick.h"

namespace {

class NetworkDelayTest : public ChannelTest {
 protected:
  // Connects as the thread does, for tests that drive the channel's operations themselves.
  void ConnectByHand() {
    g_networkDelayRun = 1;
    ASSERT_EQ(InitNetworkDelayEnet(g_networkDelayPort), 0);
    g_networkDelayConnected = 1;
  }
  void TearDown() override {
    InterlockedExchange(&g_windowsTickSteps, 0);
    g_networkDelayRun = 0;
    ChannelTest::TearDown();
  }
};

double NowMs() { return static_cast<double>(CounterMicroseconds()) / 1000.0; }

TEST_F(NetworkDelayTest, OnlyDelaysAboveOneMillisecondReachTheLauncher) {
  for (int delay : {-4, 0, 1, 2, 150}) ReportNetworkDelay(delay);
  g_launcherWnd = nullptr;
  ReportNetworkDelay(300);  // nobody to tell
  g_launcherWnd = launcher_.Window();
  ReportNetworkDelay(7);
  ASSERT_TRUE(WaitForNotices(CLIENT_NOTICE_NETWORK_DELAY, 3, 5000));
  ASSERT_TRUE(launcher_.Settle());
  EXPECT_EQ(NoticeValues(CLIENT_NOTICE_NETWORK_DELAY), (std::vector<long>{2, 150, 7}));
}

TEST_F(NetworkDelayTest, TheThreadReportsHalfTheRoundTripAndRelaysServerOperations) {
  const long kHeldMs = 600;
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"echo:" + std::to_wstring(kHeldMs),
                                     L"--poll-reply", L"op:4.1:77,text:hello,op:4.2,echo"}));
  size_t callsFrom = 0;
  SharedDataCallsSince(0, &callsFrom);
  ASSERT_TRUE(StartSideChannelThread(&g_networkDelayChannel, NetworkDelayProc));
  ASSERT_TRUE(WaitForNotices(CLIENT_NOTICE_SERVER_OP_2, 1, 30000));
  ASSERT_TRUE(WaitForNotices(CLIENT_NOTICE_NETWORK_DELAY, 3, 30000));

  // The host holds each echo: the round trip is the hold and what a loaded machine adds, half
  // of it reported. The whole of it is never below the hold, so up to a hold's worth of
  // hold-ups still tells the half from the whole.
  for (long delay : NoticeValues(CLIENT_NOTICE_NETWORK_DELAY)) {
    EXPECT_GE(delay, kHeldMs / 2);
    EXPECT_LT(delay, kHeldMs) << "the whole round trip reported";
  }
  // The operations in the order the host answered the polls.
  std::vector<std::pair<WPARAM, long>> relayed;
  for (const ReceivedNotice& notice : launcher_.Notices()) {
    if (notice.code != CLIENT_NOTICE_NETWORK_DELAY) relayed.emplace_back(notice.code, notice.value);
  }
  const std::vector<std::pair<WPARAM, long>> expected = {{CLIENT_NOTICE_SERVER_VALUE, 77},
                                                         {CLIENT_NOTICE_SERVER_TEXT, 0},
                                                         {CLIENT_NOTICE_SERVER_OP_2, 0}};
  EXPECT_EQ(relayed, expected);
  EXPECT_EQ(SharedDataCallsSince(callsFrom),
            (std::vector<std::string>{"SetMsgLen 5", "SetChmsg \"hello\"", "GetChMsg buffer"}));

  StopSideChannels();
  EXPECT_EQ(g_networkDelayThread, nullptr) << "the thread did not end";
  EXPECT_EQ(g_networkDelayHost, nullptr);
  EXPECT_EQ(g_networkDelayConnected, 0);
  std::string log = LogText();
  EXPECT_NE(log.find("NetworkDelayProc start "), std::string::npos) << log;
  EXPECT_NE(log.find("InitNetworkDelayEnet retry success "), std::string::npos);
  EXPECT_NE(log.find("NetworkDelayProc return 0 "), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return !host_.Lines("side-disconnect").empty(); }, 5000))
      << "the thread closed the channel";
  for (const std::string& probe : host_.Lines("probe")) {
    EXPECT_NE(probe.find("length=14 check=ok"), std::string::npos) << probe;
  }
  for (const std::string& poll : host_.Lines("poll")) {
    EXPECT_NE(poll.find("option=4 value=0 check=ok"), std::string::npos) << poll;
  }
}

// A short round trip with the tick count moving as Windows' does, a timer interrupt of 15.625 ms
// at a time (g_windowsTickSteps): the host holds each echo 10 ms, so half the round trip is
// 5 ms or a little more, wherever in the tick's step the probe goes out. Timed by such a tick
// count it would read 0 (the echo back within one step) or 7 to 8 (a step moving between), so
// each row begins at a chosen point of the step.
//
// A thread that Wine holds up makes the round trip longer, never shorter: the half is judged from
// below against the hold, and from above against the test's own reading of the whole call, which
// holds the round trip the client timed (a millisecond more for the whole milliseconds it reads).
TEST_F(NetworkDelayTest, AShortRoundTripIsTimedFinerThanTheTickStep) {
  const int kHeldMs = 10;
  ASSERT_NO_FATAL_FAILURE(
      StartHost({L"--probe-reply", L"echo:" + std::to_wstring(kHeldMs)}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  InterlockedExchange(&g_windowsTickSteps, 1);
  struct PhaseRow {
    double phaseMs;
    const char* what;
  } const rows[] = {
      {1.0, "the step moves 14.6 ms in, about when the echo is back"},
      {8.0, "the step moves 7.6 ms in, during the hold"},
      {14.0, "the step moves 1.6 ms in, before the host has the probe"},
  };
  const int kRunsPerPhase = 4;
  for (const PhaseRow& row : rows) {
    SCOPED_TRACE(row.what);
    for (int run = 0; run < kRunsPerPhase; run++) {
      double phase = StartAtWindowsTickPhase(row.phaseMs);
      double start = NowMs();
      int delay = GetNetWorkDelay();
      double callMs = NowMs() - start;
      printf("probe at %.2f ms into the step: %d ms reported, the call took %.2f ms\n", phase,
             delay, callMs);
      EXPECT_GE(delay, kHeldMs / 2 - 1) << "a round trip of at least " << kHeldMs << " ms";
      EXPECT_LE(2.0 * delay, callMs + 1.0) << "more than the call's " << callMs << " ms";
    }
  }
}

// The two requests as the layouts write them out: the probe is its type and three little-endian
// values without a header; the poll is special option 4 with value 0.
TEST_F(NetworkDelayTest, TheProbeAndThePollAreTheseBytes) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"echo", L"--poll-reply", L"echo"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  EXPECT_GE(GetNetWorkDelay(), 0);
  std::vector<unsigned char> reply(SERVER_OPERATION_REPLY_CAPACITY);
  int replyLength = 0;
  EXPECT_EQ(GetSpecialOperation(reply.data(), &replyLength), 0);
  ASSERT_TRUE(WaitUntil(
      [&] { return !host_.Lines("probe").empty() && !host_.Lines("poll").empty(); }, 5000));
  EXPECT_EQ(RecordedBytes(host_.Lines("probe")[0]),
            Squeezed("10 02  10 00 00 00  64 00 00 00  0e 64 03 00"));
  EXPECT_EQ(RecordedBytes(host_.Lines("poll")[0]),
            Squeezed("11 02  00 00 00 1c  00 00 00 05  04 00  00 00 00 00"
                     "  00 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST_F(NetworkDelayTest, AnEchoAfter2000msIsAFailureWithOneReconnect) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"echo,echo:2500,echo"}));
  ASSERT_TRUE(StartSideChannelThread(&g_networkDelayChannel, NetworkDelayProc));
  // The third probe goes out on the new connection.
  ASSERT_TRUE(WaitUntil([&] { return host_.Lines("probe").size() >= 3; }, 30000))
      << host_.RecordText();
  EXPECT_EQ(SideConnects("delay"), 2u);
  std::string log = LogText();
  EXPECT_EQ(Occurrences(log, "GetNetWorkDelay() error or timeout "), 1u) << log;
  EXPECT_EQ(g_networkDelayConnected, 1);
}

TEST_F(NetworkDelayTest, AHostThatDropsTheChannelIsReconnectedAndTheChannelGoesOn) {
  ASSERT_NO_FATAL_FAILURE(
      StartHost({L"--poll-reply", L"echo,disconnect,echo*3,op:4.3"}));
  ASSERT_TRUE(StartSideChannelThread(&g_networkDelayChannel, NetworkDelayProc));
  ASSERT_TRUE(WaitForNotices(CLIENT_NOTICE_SERVER_OP_3, 1, 40000)) << host_.RecordText();
  EXPECT_EQ(SideConnects("delay"), 2u);
}

TEST_F(NetworkDelayTest, RepliesLongerThanTheBufferAreCutToIt) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--poll-reply", L"size:12000"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  const size_t kGuard = 64;
  std::vector<unsigned char> buffer(SERVER_OPERATION_REPLY_CAPACITY + kGuard, 0xee);
  int replyLength = 0;
  ASSERT_EQ(GetSpecialOperation(buffer.data(), &replyLength), 0);
  EXPECT_EQ(replyLength, SERVER_OPERATION_REPLY_CAPACITY);
  EXPECT_EQ(buffer[SERVER_OPERATION_OFFSET_TEXT], 'a');
  EXPECT_EQ(buffer[SERVER_OPERATION_REPLY_CAPACITY - 1], 'a' + (SERVER_OPERATION_REPLY_CAPACITY - 1 - 28) % 26);
  for (size_t i = SERVER_OPERATION_REPLY_CAPACITY; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], 0xee) << "written past the buffer at " << i;
  }
}

TEST_F(NetworkDelayTest, SendsAndWaitsFailAsTheChannelSays) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"none", L"--poll-reply", L"none"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  unsigned char reply[SERVER_OPERATION_REPLY_CAPACITY];
  memset(reply, 0x5a, sizeof reply);

  // No echo within 2000 ms.
  DWORD start = GetTickCount();
  EXPECT_EQ(GetNetWorkDelay(), -4);
  EXPECT_GE(GetTickCount() - start, 1900u);
  // A silent poll leaves the caller's reply as it was.
  int replyLength = -3;
  EXPECT_EQ(GetSpecialOperation(reply, &replyLength), 0);
  EXPECT_EQ(replyLength, -3);
  EXPECT_EQ(reply[0], 0x5a);

  // A channel marked unusable sends nothing.
  g_networkDelayConnected = 0;
  const unsigned char probe[NETWORK_DELAY_PROBE_SIZE] = {0x10, 0x02};
  EXPECT_EQ(SendNetworkDelayMessage(probe, sizeof probe), -5);
  EXPECT_EQ(GetNetWorkDelay(), -5);
  EXPECT_EQ(GetSpecialOperation(reply, &replyLength), 0);
  EXPECT_EQ(replyLength, -3);
}

TEST_F(NetworkDelayTest, ADisconnectPendingAtThePollIsReportedAsSuch) {
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"disconnect"}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  unsigned char probe[NETWORK_DELAY_PROBE_SIZE];
  WriteDelayProbe(probe);
  ASSERT_EQ(SendNetworkDelayMessage(probe, sizeof probe), 0);
  ASSERT_TRUE(WaitUntil([&] { return !host_.Lines("side-disconnecting").empty(); }, 5000));
  Sleep(300);
  unsigned char reply[SERVER_OPERATION_REPLY_CAPACITY] = {0};
  int replyLength = 0;
  EXPECT_EQ(GetSpecialOperation(reply, &replyLength), -1);
}

TEST_F(NetworkDelayTest, ThousandsOfMalformedRepliesAndTheChannelGoesOn) {
  const int kMalformed = 3000;
  // Malformed replies may carry any operation; the good one after them carries a value
  // they are unlikely to.
  const long kGoodValue = 123456789;
  ASSERT_NO_FATAL_FAILURE(StartHost({L"--probe-reply", L"malformed:11", L"--poll-reply",
                                     L"malformed:12*" + std::to_wstring(kMalformed) + L",op:4.1:" +
                                         std::to_wstring(kGoodValue)}));
  ASSERT_NO_FATAL_FAILURE(ConnectByHand());
  std::vector<unsigned char> reply(SERVER_OPERATION_REPLY_CAPACITY, 0);
  auto cycle = [&] {
    GetNetWorkDelay();
    int replyLength = 0;
    EXPECT_NE(GetSpecialOperation(reply.data(), &replyLength), -1) << "the channel was lost";
    if (replyLength > 0) ActOnServerOperation(reply.data(), replyLength);
    memset(reply.data(), 0, reply.size());
  };
  for (int i = 0; i < 50; ++i) cycle();
  size_t heapBefore = HeapBytesInUse();
  long gdiBefore = GdiObjectsInUse();
  auto goodRelayed = [&] {
    std::vector<long> values = NoticeValues(CLIENT_NOTICE_SERVER_VALUE);
    return std::find(values.begin(), values.end(), kGoodValue) != values.end();
  };
  int cycles = 50;
  while (!goodRelayed() && cycles < kMalformed + 200) {
    cycle();
    ++cycles;
  }
  EXPECT_TRUE(goodRelayed()) << "no good reply was relayed after " << cycles << " polls";
  EXPECT_GE(cycles, kMalformed);
  EXPECT_EQ(SideConnects("delay"), 1u) << "the channel never needed a reconnect";
  // A probe, a poll or a reply packet kept for each cycle would be 40 KB or more; the
  // launcher's stand-in keeps its notices in room it took before.
  size_t heapAfter = HeapBytesInUse();
  printf("%d polls: heap %zu -> %zu bytes\n", cycles, heapBefore, heapAfter);
  EXPECT_LT(heapAfter, heapBefore + 16 * 1024);
  EXPECT_LE(GdiObjectsInUse(), gdiBefore + 4);
}

}  // namespace
