// The control stream's request threads against the in-test host: IDR requests raised by the
// video threads, the loss report every 50 ms, and the application's shut-down while they run.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "control_network_fixture.h"
#include "control_packet.h"

namespace {

// Shared between the test and RefusingCreateThread, and reset before each attempt.
std::atomic<int> g_threadCreations;
std::atomic<int> g_refuseThreadNumber;  // 1-based; 0 refuses none
// Stands in for the platform's createThread: the n-th call since g_threadCreations was reset
// returns nullptr, and every other call goes to the default seam, so a test can make
// StartControlStream's first or second thread fail.
HANDLE RefusingCreateThread(LPTHREAD_START_ROUTINE start, void* parameter) {
  if (++g_threadCreations == g_refuseThreadNumber) return nullptr;
  return kDefaultPlatformSeams.createThread(start, parameter);
}

// Expected IDR request bytes, built by the same fill function the packet tests check, so these
// tests compare what reached the host rather than the layout.
Bytes IdrRequest(int lastSeen) {
  Bytes packet(CONTROL_PACKET_IDR_REQUEST.size);
  FillIdrRequestPacket(packet.data(), lastSeen);
  return packet;
}

// Counts recorded events equal to the text exactly; log events carry a "log " prefix and their
// trailing newline.
int Count(const std::string& event) {
  std::vector<std::string> events = RecordedEvents();
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

class ControlRequestsTest : public ControlNetworkTest {
 protected:
  size_t IdrRequests() { return server_.Received(CONTROL_PACKET_IDR_REQUEST.type).size(); }
  size_t LossReports() { return server_.Received(CONTROL_PACKET_LOSS_REPORT.type).size(); }
};

TEST_F(ControlRequestsTest, RequestsRaisedTogetherYieldOneIdrRequestAndAWakeUpAloneNone) {
  Connect();
  // The three requests below are raised before StartControlStream creates the request threads, so
  // they must coalesce into a single packet once it does.
  ASSERT_EQ(0, InitializeControlStream());
  g_lastSeenFrameNumber = 100;
  for (int i = 0; i < 3; i++) QueueReferenceFrameInvalidation();
  EXPECT_EQ(3, Count("log idrFrameRequired x \n"));
  EXPECT_EQ(3, Count("log PltSetEvent(&invalidateRefFramesEvent) \n"));

  ASSERT_EQ(0, StartControlStream());
  ASSERT_TRUE(ControlTestServer::WaitUntil([&] { return IdrRequests() >= 1; }, 10000));
  // Gives a second request time to arrive before the count is taken.
  Sleep(300);
  std::vector<ReceivedPacket> requests = server_.Received(CONTROL_PACKET_IDR_REQUEST.type);
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(HexText(IdrRequest(100)), HexText(requests[0].bytes));
  EXPECT_EQ(1, Count("log IDR frame request sent\n"));

  // Woken with no request raised: nothing goes out.
  SetEvent(invalidateRefFramesEvent);
  Sleep(300);
  EXPECT_EQ(1u, IdrRequests());

  // A new lastSeen shows the next request is built from the value current when it goes out: 10
  // gives the pinned 0 to 32 range.
  g_lastSeenFrameNumber = 10;
  QueueReferenceFrameInvalidation();
  ASSERT_TRUE(ControlTestServer::WaitUntil([&] { return IdrRequests() == 2; }, 10000));
  EXPECT_EQ(HexText(IdrRequest(10)),
            HexText(server_.Received(CONTROL_PACKET_IDR_REQUEST.type)[1].bytes));

  // Stopping must wake both request threads instead of waiting out their intervals; 500 ms bounds
  // that, and both thread handles must be cleared.
  double started = NowMs();
  EXPECT_EQ(0, StopControlStream());
  EXPECT_LT(NowMs() - started, 500.0);
  EXPECT_EQ(nullptr, g_lossStatsThread.handle);
  EXPECT_EQ(nullptr, g_invalidateRefFramesThread.handle);
}

TEST_F(ControlRequestsTest, LossReportGoesOutAbout20TimesASecond) {
  Connect();
  ASSERT_EQ(0, InitializeControlStream());
  g_lastGoodFrameNumber = 0x01020304;
  ASSERT_EQ(0, StartControlStream());
  // At one report every 50 ms, 2 s gives about 40 reports; requiring 20 leaves room for a slow
  // machine.
  Sleep(2000);
  StopControlStream();

  std::vector<ReceivedPacket> reports = server_.Received(CONTROL_PACKET_LOSS_REPORT.type);
  ASSERT_GE(reports.size(), 20u);
  Bytes expected(CONTROL_PACKET_LOSS_REPORT.size);
  // Every report must carry the same frame number, since g_lastGoodFrameNumber stays unchanged
  // during the run.
  FillLossReportPacket(expected.data(), 0x01020304);
  for (const ReceivedPacket& report : reports) {
    ASSERT_EQ(HexText(expected), HexText(report.bytes));
  }

  std::vector<double> intervals;
  int histogram[8] = {};  // 10-ms buckets, the last one open
  for (size_t i = 1; i < reports.size(); i++) {
    double interval = reports[i].atMs - reports[i - 1].atMs;
    intervals.push_back(interval);
    // An interval of 53 ms lands in bucket 5; anything of 70 ms or more is counted in bucket 7.
    histogram[std::min(7, static_cast<int>(interval / 10))]++;
  }
  printf("loss report intervals (%u reports in 2 s):\n", static_cast<unsigned>(reports.size()));
  for (int bucket = 0; bucket < 8; bucket++) {
    printf("  %s%3d ms: %d\n", bucket == 7 ? ">=" : "  ", bucket * 10, histogram[bucket]);
  }
  std::sort(intervals.begin(), intervals.end());
  // Median of the sorted intervals, the upper middle one for an even count; unlike a mean, it is
  // not pulled off by a few late wake-ups.
  double median = intervals[intervals.size() / 2];
  printf("  median %.1f ms\n", median);
  EXPECT_GE(median, 40.0);
  EXPECT_LE(median, 70.0);
}

TEST_F(ControlRequestsTest, NothingIsSentWhileTheStreamIsUnusableAndTheLogSaysSo) {
  Connect();
  ASSERT_EQ(0, InitializeControlStream());
  ASSERT_EQ(0, StartControlStream());
  ASSERT_TRUE(ControlTestServer::WaitUntil([&] { return LossReports() >= 2; }, 10000));

  // Marks the stream unusable while host and peer still exist, so only the senders' own check of
  // the flag can stop them.
  g_controlConnected = 0;
  Sleep(100);  // a report already inside its send may still land
  size_t reportsWhenMarked = LossReports();
  SendIdrRequest();
  Sleep(300);
  EXPECT_EQ(reportsWhenMarked, LossReports());
  EXPECT_EQ(0u, IdrRequests());
  EXPECT_EQ(1, Count("log IDR frame request not sent\n"));
  EXPECT_EQ(0, Count("log IDR frame request sent\n"));

  // No host or peer at all, as before the handshake: the same.
  StopControlStream();
  ShutdownControlStream();
  // With the flag back at 1, only the missing host and peer can make this second SendIdrRequest
  // fail.
  g_controlConnected = 1;
  SendIdrRequest();
  EXPECT_EQ(2, Count("log IDR frame request not sent\n"));
}

TEST_F(ControlRequestsTest, FailedStartLeavesNoRequestThreadRunning) {
  ASSERT_EQ(0, InitializeControlStream());
  g_platformSeams.createThread = RefusingCreateThread;
  // Refusing thread 1 fails the start before anything runs; refusing thread 2 fails it after the
  // first thread started, which must then be stopped and joined.
  for (int refused : {1, 2}) {
    SCOPED_TRACE("thread " + std::to_string(refused) + " refused");
    g_threadCreations = 0;
    g_refuseThreadNumber = refused;
    // A failed start leaves the stopping flag set, so it is cleared before each attempt.
    g_controlStreamStopping = 0;

    EXPECT_EQ(-1, StartControlStream());

    // Creation stops at the first refusal: 1 call when the first thread is refused, 2 when the
    // second is.
    EXPECT_EQ(refused, g_threadCreations.load());
    EXPECT_EQ(1, g_controlStreamStopping);
    EXPECT_EQ(nullptr, g_lossStatsThread.handle);  // joined when the second was refused
    EXPECT_EQ(nullptr, g_invalidateRefFramesThread.handle);
  }
}

TEST_F(ControlRequestsTest, ShutdownWhileTheRequestThreadsSendNeverBreaksTheProcess) {
  // The shutdown delay (round * 7) % 60 ms runs 0, 7, 14 up to 56, then 3, 10 and so on, so the
  // request threads are hit at different points of their sends.
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    Connect();
    ASSERT_EQ(0, InitializeControlStream());
    ASSERT_EQ(0, StartControlStream());
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
      while (!stop) {
        QueueReferenceFrameInvalidation();  // served by the invalidation thread
        SendIdrRequest();                   // as on Ctrl+F5
        Sleep(1);
      }
    });
    Sleep((round * 7) % 60);

    // Runs while the raiser and both request threads may be inside a send; host and peer must be
    // gone when it returns.
    ShutdownControlStream();

    EXPECT_EQ(nullptr, g_controlHost);
    EXPECT_EQ(nullptr, g_controlPeer);
    stop = true;
    raiser.join();
    // Stop and clean-up come only after the raiser has ended; restoring the flag the shutdown
    // cleared and the recording lets the next round's Connect start as the first one did.
    StopControlStream();
    CleanupControlStream();
    g_controlConnected = 1;
    ResetRecording();
  }
  // The host's received packets are not reset between rounds, so this only shows that reports got
  // out in at least one round.
  EXPECT_GT(LossReports(), 0u);
}

}  // namespace
