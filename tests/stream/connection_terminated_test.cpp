/*
 * Checks how the core's connection-ended report reaches the application: at most once, on a
 * termination thread, and not after a failed start or a teardown. Thread creation goes through
 * WatchedCreateThread, which counts requests, records which thread asked, and can refuse a request
 * or call StopConnection inside one. Each test starts the connection with recording tables, clears
 * the recording, fires g_listener.connectionEnded from one or more threads, then waits and settles
 * before counting the ended calls.
 */
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection.h"
#include "platform.h"
#include "recording_tables.h"
#include "stage_operations.h"

namespace {

// Who asked for a termination thread, and whether to refuse it.
std::atomic<int> g_threadRequests;
// Holds the id of the last thread that asked for a termination thread; the race test uses it to
// find the winning reporter.
std::atomic<DWORD> g_requestingThreadId;
// While above zero, each request is refused with a null handle and the count drops by one.
std::atomic<int> g_refusalsLeft;
std::atomic<bool> g_stopWhileStarting;

// Counts and records the caller first, then optionally stops the connection, then refuses or
// forwards to the real creator. In this order, refused requests and those made during a stop are
// counted too.
HANDLE WatchedCreateThread(LPTHREAD_START_ROUTINE start, void* parameter) {
  g_threadRequests++;
  g_requestingThreadId = GetCurrentThreadId();
  if (g_stopWhileStarting) StopConnection();  // the teardown marks the connection meanwhile
  if (g_refusalsLeft > 0) {
    g_refusalsLeft--;
    return nullptr;
  }
  return kDefaultPlatformSeams.createThread(start, parameter);
}

class ConnectionTerminatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecording();
    UseRecordingInputs();
    g_threadRequests = 0;
    g_requestingThreadId = 0;
    g_refusalsLeft = 0;
    g_stopWhileStarting = false;
    g_platformSeams.createThread = WatchedCreateThread;
  }
  void TearDown() override {
    g_platformSeams = kDefaultPlatformSeams;
    g_stageOperations = kDefaultStageOperations;
  }
  // Clears the recording after the start so that only termination events remain to compare.
  void Start() {
    ASSERT_EQ(0, LiStartConnection(0));
    ResetRecording();
  }
  // A second call would show up within this time if it were coming.
  static void Settle() { Sleep(150); }
};

// Sixteen reporters are released together by one manual-reset event. Each reports 1000 * round +
// index, so round 3, reporter 7 reports 3007. The reporter that asked for the thread must be the
// one whose error reaches the application, and the ended call must run on neither a reporter nor
// the test thread.
TEST_F(ConnectionTerminatedTest, SimultaneousReportsReachTheApplicationOnceWithTheWinnersError) {
  const int kReporters = 16;
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    Start();
    // Cleared again per round, because the previous round's termination already made a request.
    g_threadRequests = 0;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> ready{0};
    std::vector<DWORD> reporterIds(kReporters);
    std::vector<std::thread> reporters;
    for (int i = 0; i < kReporters; i++) {
      reporters.emplace_back([&, i] {
        reporterIds[i] = GetCurrentThreadId();
        ready++;
        WaitForSingleObject(go, INFINITE);
        g_listener.connectionEnded(1000 * round + i);
      });
    }
    while (ready < kReporters) Sleep(0);
    SetEvent(go);
    for (std::thread& t : reporters) t.join();
    CloseHandle(go);

    ASSERT_TRUE(WaitForEnded(5000));
    Settle();
    EXPECT_EQ(1, EndedCount());
    EXPECT_EQ(1, g_threadRequests.load());
    int winner = -1;
    for (int i = 0; i < kReporters; i++) {
      if (reporterIds[i] == g_requestingThreadId) winner = i;
    }
    ASSERT_NE(-1, winner) << "the termination thread was started by a reporter";
    EXPECT_EQ(1000 * round + winner, EndedError());
    DWORD endedOn = EndedThreadId();
    EXPECT_EQ(reporterIds.end(), std::find(reporterIds.begin(), reporterIds.end(), endedOn));
    EXPECT_NE(GetCurrentThreadId(), endedOn);
  }
}

TEST_F(ConnectionTerminatedTest, OnlyTheFirstReportGetsThrough) {
  Start();
  g_listener.connectionEnded(10054);
  ASSERT_TRUE(WaitForEnded(5000));
  g_listener.connectionEnded(-1);
  Settle();
  EXPECT_EQ(1, EndedCount());
  EXPECT_EQ(10054, EndedError());
  EXPECT_EQ(1, g_threadRequests.load());
}

// A refused thread is logged, and the terminating mark goes back to 0, so the next report can
// start the termination thread.
TEST_F(ConnectionTerminatedTest, AReportThatCouldNotStartItsThreadLetsTheNextOneThrough) {
  Start();
  g_refusalsLeft = 1;

  g_listener.connectionEnded(5);
  EXPECT_EQ(std::vector<std::string>{"log Failed to create termination thread: -1\n"},
            RecordedEvents());
  EXPECT_EQ(0, g_connectionTerminating);
  Settle();
  EXPECT_EQ(0, EndedCount());

  g_listener.connectionEnded(6);
  ASSERT_TRUE(WaitForEnded(5000));
  EXPECT_EQ(6, EndedError());
  EXPECT_EQ(1, EndedCount());
}

// StopConnection runs during the refused request, so the connection stays marked terminating and
// the later report neither reaches the application nor asks for a thread.
TEST_F(ConnectionTerminatedTest, ATeardownDuringARefusedReportKeepsLaterReportsOut) {
  Start();
  g_refusalsLeft = 1;
  g_stopWhileStarting = true;

  g_listener.connectionEnded(5);
  g_stopWhileStarting = false;
  EXPECT_NE(0, g_connectionTerminating);

  g_listener.connectionEnded(6);
  Settle();
  EXPECT_EQ(0, EndedCount());
  EXPECT_EQ(1, g_threadRequests.load());
}

// After a failed start, a report asks for no thread, logs nothing and never reaches the
// application.
TEST_F(ConnectionTerminatedTest, NothingReachesTheApplicationAfterAFailedStart) {
  FailOperation("startVideoStream", -1);
  ASSERT_EQ(-1, LiStartConnection(0));
  ResetRecording();

  g_listener.connectionEnded(10054);
  Settle();

  EXPECT_EQ(0, EndedCount());
  EXPECT_EQ(0, g_threadRequests.load());
  EXPECT_TRUE(RecordedEvents().empty());
}

}  // namespace
