/*
 * Tests the platform layer's threads, its pause and its UDP socket opening by swapping its seams
 * for recording fakes. Thread tests route createThread through WatchedCreateThread. It remembers
 * and tracks the record the platform passes, so each test can check that the record is freed
 * exactly once, and it can also refuse creation. Socket tests replace setSockOpt to log each
 * receive-buffer size asked for and accept only at a chosen try. Each fixture restores the default
 * seams in TearDown.
 */
#include <winsock2.h>
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "free_counter.h"
#include "platform.h"

namespace {

// --- Thread start and stop.

void* g_lastRecord;
bool g_refuseThreadCreation;

HANDLE WatchedCreateThread(LPTHREAD_START_ROUTINE start, void* parameter) {
  // parameter is the record PltStartThread hands to the new thread, not the body's context. It is
  // tracked even when creation is refused, so its free can still be counted.
  g_lastRecord = parameter;
  TrackFrees(parameter);
  if (g_refuseThreadCreation) return nullptr;
  return kDefaultPlatformSeams.createThread(start, parameter);
}

class PlatformThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lastRecord = nullptr;
    g_refuseThreadCreation = false;
    g_platformSeams.createThread = WatchedCreateThread;
  }
  void TearDown() override {
    g_platformSeams = kDefaultPlatformSeams;
    ReleaseTrackedBuffers();
  }
};

struct BodyObservation {
  PltThread* thread;
  void* context;
  DWORD threadId;
  // Starts at -1, so a 0 afterwards proves the body read the flag.
  LONG stopSeenAtStart;
};

void ObservingBody(void* context) {
  BodyObservation* seen = static_cast<BodyObservation*>(context);
  seen->context = context;
  seen->threadId = GetCurrentThreadId();
  seen->stopSeenAtStart = seen->thread->stopRequested;
}

TEST_F(PlatformThreadTest, BodyGetsItsContextOnANewThreadAndTheRecordIsFreedOnce) {
  PltThread thread = {};
  thread.stopRequested = 1;  // left over from an earlier run of the same thread
  BodyObservation seen = {&thread, nullptr, 0, -1};

  // PltStartThread is expected to clear the leftover stop flag before the body can read it.
  ASSERT_EQ(0, PltStartThread(ObservingBody, &seen, &thread));
  ASSERT_NE(nullptr, thread.handle);
  EXPECT_EQ(0, thread.stopRequested);
  PltJoinThread(&thread);

  EXPECT_EQ(nullptr, thread.handle);
  EXPECT_EQ(&seen, seen.context);
  EXPECT_EQ(0, seen.stopSeenAtStart);
  EXPECT_NE(GetCurrentThreadId(), seen.threadId);
  ASSERT_NE(nullptr, g_lastRecord);
  EXPECT_EQ(1, FreeCount(g_lastRecord));
}

TEST_F(PlatformThreadTest, RefusedCreationFreesTheRecordAndLeavesTheThreadAlone) {
  g_refuseThreadCreation = true;
  // A made-up value that shows whether PltStartThread writes the handle when creation fails.
  HANDLE sentinel = reinterpret_cast<HANDLE>(0x1234);
  PltThread thread = {sentinel, 1};

  EXPECT_EQ(-1, PltStartThread(ObservingBody, nullptr, &thread));

  EXPECT_EQ(sentinel, thread.handle);
  EXPECT_EQ(1, thread.stopRequested);
  ASSERT_NE(nullptr, g_lastRecord);
  EXPECT_EQ(1, FreeCount(g_lastRecord));
}

struct LoopState {
  PltThread* thread;
  volatile LONG passes;
};

void PollingBody(void* context) {
  LoopState* state = static_cast<LoopState*>(context);
  // Re-checks the stop flag after every 5 ms pause.
  while (!PltIsStopRequested(state->thread)) {
    InterlockedIncrement(&state->passes);
    PltPause(5);
  }
}

TEST_F(PlatformThreadTest, RequestStopThenJoinEndsAPollingThread) {
  PltThread thread = {};
  LoopState state = {&thread, 0};
  ASSERT_EQ(0, PltStartThread(PollingBody, &state, &thread));
  while (state.passes < 3) Sleep(1);

  PltRequestStop(&thread);
  PltJoinThread(&thread);

  EXPECT_EQ(nullptr, thread.handle);
  // After the join, the pass count must stay the same for 30 ms, showing that the thread has ended
  // and has not merely been asked to stop.
  LONG passes = state.passes;
  Sleep(30);
  EXPECT_EQ(passes, state.passes);
}

TEST(PlatformPauseTest, PauseWaitsItsTimeOut) {
  DWORD start = GetTickCount();
  PltPause(100);
  // Tick resolution is coarse; the point is that the wait does not end at once.
  EXPECT_GE(GetTickCount() - start, 80u);
}

// --- UDP socket receive-buffer sizes.

std::vector<int> g_askedSizes;
int g_acceptAtTry;  // 1-based; 0 refuses every size
bool g_wrongOption;

int RecordingSetSockOpt(SOCKET socket, int level, int name, const char* value, int length) {
  // Any call other than an int-sized SO_RCVBUF at SOL_SOCKET marks the run as wrong.
  if (level != SOL_SOCKET || name != SO_RCVBUF || length != static_cast<int>(sizeof(int))) {
    g_wrongOption = true;
  }
  int size;
  memcpy(&size, value, sizeof(size));
  g_askedSizes.push_back(size);
  // Accepts the size on the acceptAtTry-th call; with 0, no call count matches, so every size is
  // refused.
  if (static_cast<int>(g_askedSizes.size()) == g_acceptAtTry) return 0;
  WSASetLastError(WSAENOBUFS);
  return SOCKET_ERROR;
}

class UdpSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    g_askedSizes.clear();
    g_acceptAtTry = 0;
    g_wrongOption = false;
    g_platformSeams.setSockOpt = RecordingSetSockOpt;
  }
  void TearDown() override {
    g_platformSeams = kDefaultPlatformSeams;
    WSACleanup();
  }
};

std::vector<int> StepsDown(int from, int count) {
  std::vector<int> sizes;
  // Sizes fall by 16384 per try: StepsDown(524288, 31) ends at 524288 - 30 * 16384 = 32768.
  for (int i = 0; i < count; i++) sizes.push_back(from - 16384 * i);
  return sizes;
}

std::vector<int> Then(std::vector<int> sizes, int last) {
  sizes.push_back(last);
  return sizes;
}

struct SizeCase {
  const char* name;
  int request;
  int acceptAtTry;
  std::vector<int> expected;
};

TEST_F(UdpSocketTest, ReceiveBufferSizesAskedInOrder) {
  // The expected lists step down by 16384 while the size stays at least 32768, then try 32767
  // once. A request of 40000 drops straight to 32767, since 23616 is below it, and a request at or
  // under 32767 is tried alone.
  const SizeCase cases[] = {
      {"video size, all refused", 524288, 0, Then(StepsDown(524288, 31), 32767)},
      {"audio size, all refused", 65536, 0, {65536, 49152, 32768, 32767}},
      {"audio size, second accepted", 65536, 2, {65536, 49152}},
      {"first accepted", 524288, 1, {524288}},
      {"between steps lands on the floor", 40000, 0, {40000, 32767}},
      {"exactly the floor, tried once", 32767, 0, {32767}},
      {"below the floor, tried once", 8192, 0, {8192}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_askedSizes.clear();
    g_acceptAtTry = c.acceptAtTry;
    SOCKET s = OpenUdpSocket(c.request);
    ASSERT_NE(INVALID_SOCKET, s);
    EXPECT_EQ(c.expected, g_askedSizes);
    EXPECT_FALSE(g_wrongOption);
    closesocket(s);
  }
}

TEST_F(UdpSocketTest, SocketWorksWhenEverySizeIsRefused) {
  SOCKET s = OpenUdpSocket(524288);
  ASSERT_NE(INVALID_SOCKET, s);

  // Unbound until used: give it a loopback address and send a datagram to itself.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // Port 0 lets the system pick a port; getsockname then reads it back so the socket can send to
  // itself.
  ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  int length = sizeof(address);
  ASSERT_EQ(0, getsockname(s, reinterpret_cast<sockaddr*>(&address), &length));

  const char ping[] = "PING";
  ASSERT_EQ(4, sendto(s, ping, 4, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  char received[16] = {};
  ASSERT_EQ(4, recv(s, received, sizeof(received), 0));
  EXPECT_EQ(0, memcmp(received, ping, 4));
  closesocket(s);
}

}  // namespace
