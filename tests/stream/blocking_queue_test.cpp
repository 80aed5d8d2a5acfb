/*
 * Exercises the bounded queue that links caller-owned buffers through an entry embedded in each
 * buffer. It covers offers, non-blocking polls, blocking waits, the event that tracks content,
 * shutdown, cleanup and failed initialization. Most tests share a fixture queue with a bound of 4,
 * made in SetUp and cleaned up in TearDown; the race and stress tests build their own queues.
 * Threaded tests start Win32 threads through RunThread and end them through JoinAll, so a waiter
 * that never wakes fails an assertion. The last test swaps the global platform seams so kernel
 * objects are refused, and restores them after each case.
 */
#include <windows.h>

#include <stdlib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blocking_queue.h"
#include "free_counter.h"
#include "platform.h"

namespace {

// A buffer as the core's receive threads make them: the link lives inside.
struct Packet {
  int value;
  // The queue links the packet through this entry, but what it hands back from a poll or wait is
  // the packet pointer, so callers read value straight from the taken pointer.
  BlockingQueueEntry entry;
};

// Comes from malloc because the stress takers release packets with free and the cleanup test
// counts frees on them; only value is set, and the entry's links are left as malloc gives them.
Packet* NewPacket(int value) {
  Packet* packet = static_cast<Packet*>(malloc(sizeof(Packet)));
  packet->value = value;
  return packet;
}

// Passes the packet itself as the data and its embedded entry as the link, the pairing every test
// in this file relies on.
int Offer(BlockingQueue* queue, Packet* packet) {
  return BlockingQueueOffer(queue, packet, &packet->entry);
}

// Test threads joined with a time-out, so a waiter that never wakes fails the test instead of
// hanging the program.
template <typename Body>
DWORD WINAPI RunBody(LPVOID body) {
  (*static_cast<Body*>(body))();
  return 0;
}

// Only the address of body reaches the new thread, so the body must outlive the thread; callers
// keep bodies in vectors or locals that are not touched again until JoinAll.
template <typename Body>
HANDLE RunThread(Body* body) {
  return CreateThread(nullptr, 0, RunBody<Body>, body, 0, nullptr);
}

// Waits up to milliseconds for each thread in turn, so the worst case grows with the count: six
// stuck waiters at 10000 take about a minute. Handles are closed and the vector cleared only when
// every thread ended; otherwise all are left as they are and false is returned.
bool JoinAll(std::vector<HANDLE>* threads, DWORD milliseconds) {
  bool ended = true;
  for (HANDLE thread : *threads) {
    if (WaitForSingleObject(thread, milliseconds) != WAIT_OBJECT_0) ended = false;
  }
  if (ended) {
    for (HANDLE thread : *threads) CloseHandle(thread);
    threads->clear();
  }
  return ended;
}

// Samples the queue's event with a zero time-out, so the check never blocks on an empty queue.
bool EventIsSet(const BlockingQueue& queue) {
  return WaitForSingleObject(queue.containsDataEvent, 0) == WAIT_OBJECT_0;
}

class BlockingQueueTest : public ::testing::Test {
 protected:
  // A bound of 4 lets the tests reach BLOCKING_QUEUE_FULL with four stack packets.
  void SetUp() override { ASSERT_EQ(0, BlockingQueueInit(&queue_, 4)); }
  // Runs after every fixture test, including the one that has already called BlockingQueueCleanup
  // itself.
  void TearDown() override {
    BlockingQueueCleanup(&queue_);
    ReleaseTrackedBuffers();
  }

  BlockingQueue queue_;
};

// Alternates Poll and Wait so both kinds of take are shown removing from the head in offer order,
// and that taking the last entry clears head, tail and size.
TEST_F(BlockingQueueTest, EntriesLeaveInOfferOrderThroughPollAndWait) {
  Packet packets[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  for (Packet& p : packets) ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, &p));

  void* taken = nullptr;
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
  EXPECT_EQ(1, static_cast<Packet*>(taken)->value);
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueueWait(&queue_, &taken));
  EXPECT_EQ(2, static_cast<Packet*>(taken)->value);
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
  EXPECT_EQ(3, static_cast<Packet*>(taken)->value);
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueueWait(&queue_, &taken));
  EXPECT_EQ(4, static_cast<Packet*>(taken)->value);
  EXPECT_EQ(BLOCKING_QUEUE_EMPTY, BlockingQueuePoll(&queue_, &taken));
  EXPECT_EQ(nullptr, queue_.head);
  EXPECT_EQ(nullptr, queue_.tail);
  EXPECT_EQ(0, queue_.size);
}

TEST_F(BlockingQueueTest, OfferToAFullQueueIsRefusedAndLinksNothing) {
  Packet packets[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  for (Packet& p : packets) ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, &p));
  BlockingQueueEntry* head = queue_.head;
  BlockingQueueEntry* tail = queue_.tail;

  Packet extra = {5, {}};
  // A value no offer would write, so a refused offer that still touched the entry's links shows up
  // in the check below.
  extra.entry.previous = reinterpret_cast<BlockingQueueEntry*>(0x5A5A);
  EXPECT_EQ(BLOCKING_QUEUE_FULL, Offer(&queue_, &extra));

  EXPECT_EQ(4, queue_.size);
  EXPECT_EQ(head, queue_.head);
  EXPECT_EQ(tail, queue_.tail);
  // A null next on the unchanged tail shows that the extra packet was not appended, even for a
  // moment.
  EXPECT_EQ(nullptr, queue_.tail->next);
  EXPECT_EQ(reinterpret_cast<BlockingQueueEntry*>(0x5A5A), extra.entry.previous);
  for (int expected = 1; expected <= 4; expected++) {
    void* taken = nullptr;
    ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
    EXPECT_EQ(expected, static_cast<Packet*>(taken)->value);
  }
  // Room again after a take.
  EXPECT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, &extra));
  void* taken = nullptr;
  EXPECT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
}

// The event is expected to be set exactly while at least one entry is queued: offering to an empty
// queue sets it, and only taking the last entry clears it, whether by poll or wait.
TEST_F(BlockingQueueTest, EventFollowsTheContent) {
  Packet a = {1, {}}, b = {2, {}};
  void* taken = nullptr;
  EXPECT_FALSE(EventIsSet(queue_));
  ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, &a));
  EXPECT_TRUE(EventIsSet(queue_));
  ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, &b));
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
  EXPECT_TRUE(EventIsSet(queue_)) << "one entry is still queued";
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueueWait(&queue_, &taken));
  EXPECT_FALSE(EventIsSet(queue_)) << "the last entry was taken";
  ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, &a));
  EXPECT_TRUE(EventIsSet(queue_));
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
}

// The holder thread owns the queue's mutex for the whole poll, so a poll that locked would never
// return while the mutex is held.
TEST_F(BlockingQueueTest, PollOfAnEmptyQueueTakesNoLock) {
  // Another thread holds the queue's mutex; a poll that locked would hang here.
  HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    WaitForSingleObject(queue_.mutex, INFINITE);
    SetEvent(holding);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(queue_.mutex);
  });
  WaitForSingleObject(holding, INFINITE);

  std::atomic<int> result{-1};
  std::thread poller([&] {
    void* taken = nullptr;
    result = BlockingQueuePoll(&queue_, &taken);
  });
  // Gives the poller about ten seconds; if it is blocked on the mutex, result stays -1 and the
  // check at the end fails instead of hanging.
  for (int i = 0; i < 10000 && result == -1; i++) Sleep(1);
  // Read before the release, so a poll that finishes only once the mutex is free cannot pass the
  // check.
  int resultWhileLocked = result;
  SetEvent(release);
  poller.join();
  holder.join();
  EXPECT_EQ(BLOCKING_QUEUE_EMPTY, resultWhileLocked);
  CloseHandle(holding);
  CloseHandle(release);
}

// After shutdown every call answers BLOCKING_QUEUE_SHUTDOWN, a wait does not touch the out
// pointer, and the entry already queued is neither taken nor dropped.
TEST_F(BlockingQueueTest, ShutDownQueueAnswersOneToEveryCall) {
  Packet late = {2, {}};
  // Heap-allocated because it stays queued, and the cleanup in TearDown frees queued buffers.
  ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, NewPacket(1)));
  BlockingQueueShutdown(&queue_);

  void* taken = nullptr;
  EXPECT_EQ(BLOCKING_QUEUE_SHUTDOWN, Offer(&queue_, &late));
  EXPECT_EQ(BLOCKING_QUEUE_SHUTDOWN, BlockingQueuePoll(&queue_, &taken));
  EXPECT_EQ(BLOCKING_QUEUE_SHUTDOWN, BlockingQueueWait(&queue_, &taken));
  EXPECT_EQ(nullptr, taken);
  EXPECT_EQ(1, queue_.size) << "queued entries stay until cleanup";
}

TEST_F(BlockingQueueTest, ShutdownWakesEveryWaiter) {
  const int kWaiters = 6;
  std::atomic<int> entered{0};
  std::atomic<int> results[kWaiters];
  std::vector<std::function<void()>> bodies;
  for (int i = 0; i < kWaiters; i++) {
    results[i] = -1;
    // Each body captures its own index by value; every body is pushed before any thread starts, so
    // the addresses handed to RunThread stay valid.
    bodies.push_back([&, i] {
      void* taken = nullptr;
      entered++;
      results[i] = BlockingQueueWait(&queue_, &taken);
    });
  }
  std::vector<HANDLE> waiters;
  for (auto& body : bodies) waiters.push_back(RunThread(&body));
  while (entered < kWaiters) Sleep(1);
  // The counter shows only that each waiter entered its body; this pause gives them time to block
  // inside the wait, which the -1 checks then confirm.
  Sleep(100);  // let every waiter reach the event
  for (int i = 0; i < kWaiters; i++) EXPECT_EQ(-1, results[i].load()) << "waiter " << i;

  BlockingQueueShutdown(&queue_);
  ASSERT_TRUE(JoinAll(&waiters, 10000));
  for (int i = 0; i < kWaiters; i++) EXPECT_EQ(BLOCKING_QUEUE_SHUTDOWN, results[i].load());
}

// Waiters that wake for an entry another waiter took reset the event; a shutdown arriving at
// that moment must still wake all of them.
TEST(BlockingQueueShutdownRaceTest, ShutdownDuringTrafficWakesEveryWaiter) {
  // Three hundred rounds, each with four waiters competing for three packets, so that shutdown
  // often lands while some waiters are still waking for entries others took.
  const int kWaiters = 4;
  for (int round = 0; round < 300; round++) {
    BlockingQueue queue;
    ASSERT_EQ(0, BlockingQueueInit(&queue, 4));
    std::atomic<int> taken{0};
    auto waiter = [&] {
      void* data;
      while (BlockingQueueWait(&queue, &data) == BLOCKING_QUEUE_OK) taken++;
    };
    std::vector<HANDLE> threads;
    for (int i = 0; i < kWaiters; i++) threads.push_back(RunThread(&waiter));
    // The packets are zero-initialized and all carry value 0; this test counts takes and never
    // looks at values.
    Packet packets[3] = {};
    for (Packet& p : packets) ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue, &p));
    while (taken == 0) SwitchToThread();
    BlockingQueueShutdown(&queue);

    ASSERT_TRUE(JoinAll(&threads, 10000)) << "a waiter missed the shutdown in round " << round;
    // Some of the three packets may still be queued when the waiters quit.
    queue.head = nullptr;  // the packets live on the stack
    BlockingQueueCleanup(&queue);
  }
}

// Four tracked packets are offered and two are taken back; cleanup must free only the two still
// queued, because the taken ones now belong to the taker.
TEST_F(BlockingQueueTest, CleanupFreesEachQueuedBufferOnce) {
  Packet* taken1 = NewPacket(1);
  Packet* taken2 = NewPacket(2);
  std::vector<Packet*> remaining = {NewPacket(3), NewPacket(4)};
  // Tracking starts before any offer so that every free the queue makes is counted.
  for (Packet* p : {taken1, taken2}) TrackFrees(p);
  for (Packet* p : remaining) TrackFrees(p);
  ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, taken1));
  ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, taken2));
  for (Packet* p : remaining) ASSERT_EQ(BLOCKING_QUEUE_OK, Offer(&queue_, p));
  void* taken = nullptr;
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueuePoll(&queue_, &taken));
  ASSERT_EQ(BLOCKING_QUEUE_OK, BlockingQueueWait(&queue_, &taken));

  BlockingQueueCleanup(&queue_);

  EXPECT_EQ(0, FreeCount(taken1));
  EXPECT_EQ(0, FreeCount(taken2));
  for (Packet* p : remaining) EXPECT_EQ(1, FreeCount(p)) << "packet " << p->value;
  EXPECT_EQ(nullptr, queue_.head);
}

// Four producers each offer 2000 malloc'd packets into a queue bounded at 8, retrying while it is
// full. Three waiters and two pollers take and free them. Every packet must arrive exactly once
// before shutdown stops the takers.
TEST(BlockingQueueStressTest, EveryBufferArrivesExactlyOnce) {
  BlockingQueue queue;
  ASSERT_EQ(0, BlockingQueueInit(&queue, 8));
  const int kProducers = 4;
  const int kPerProducer = 2000;
  const int kTotal = kProducers * kPerProducer;
  const int kWaiters = 3;
  const int kPollers = 2;
  // Indexed by packet value, which runs from 0 to 7999 with no repeats: producer 2's sixth packet
  // has value 2 * 2000 + 5 = 4005.
  std::vector<std::atomic<int>> arrivals(kTotal);
  std::atomic<int> received{0};

  auto take = [&](void* data) {
    Packet* p = static_cast<Packet*>(data);
    arrivals[p->value]++;
    free(p);
    received++;
  };
  auto waiter = [&] {
    void* data;
    while (BlockingQueueWait(&queue, &data) == BLOCKING_QUEUE_OK) take(data);
  };
  auto poller = [&] {
    void* data;
    for (;;) {
      int result = BlockingQueuePoll(&queue, &data);
      if (result == BLOCKING_QUEUE_SHUTDOWN) break;
      // An empty queue only makes the poller yield and try again; it stops only when the queue
      // answers BLOCKING_QUEUE_SHUTDOWN.
      if (result == BLOCKING_QUEUE_OK) take(data); else SwitchToThread();
    }
  };
  std::vector<std::function<void()>> producerBodies;
  for (int p = 0; p < kProducers; p++) {
    producerBodies.push_back([&, p] {
      for (int i = 0; i < kPerProducer; i++) {
        Packet* packet = NewPacket(p * kPerProducer + i);
        while (Offer(&queue, packet) == BLOCKING_QUEUE_FULL) SwitchToThread();
      }
    });
  }
  std::vector<HANDLE> takers;
  for (int w = 0; w < kWaiters; w++) takers.push_back(RunThread(&waiter));
  for (int w = 0; w < kPollers; w++) takers.push_back(RunThread(&poller));
  std::vector<HANDLE> producers;
  for (auto& body : producerBodies) producers.push_back(RunThread(&body));

  ASSERT_TRUE(JoinAll(&producers, 60000));
  // The difference of two GetTickCount values is unsigned, so the 30-second limit still holds when
  // the tick count wraps.
  DWORD start = GetTickCount();
  while (received < kTotal && GetTickCount() - start < 30000) Sleep(1);
  BlockingQueueShutdown(&queue);
  ASSERT_TRUE(JoinAll(&takers, 10000)) << "a taker missed the shutdown";

  EXPECT_EQ(kTotal, received.load());
  int wrong = 0;
  // Counts every value whose packet was lost (0 arrivals) or delivered more than once.
  for (int i = 0; i < kTotal; i++) wrong += arrivals[i] != 1;
  EXPECT_EQ(0, wrong) << "buffers lost or delivered twice";
  EXPECT_EQ(0, queue.size);
  BlockingQueueCleanup(&queue);
}

// --- A queue whose kernel objects cannot be made.

HANDLE g_createdEvent;
// An event creator that always fails, used to make the first kernel object of the init fail.
HANDLE RefuseEvent(BOOL, BOOL) { return nullptr; }
// Makes a real event through the default seam and keeps its handle, so the test can check that the
// init closed it once the mutex was refused.
HANDLE WatchedEvent(BOOL manualReset, BOOL initialState) {
  g_createdEvent = kDefaultPlatformSeams.createEvent(manualReset, initialState);
  return g_createdEvent;
}
HANDLE RefuseMutex() { return nullptr; }

// GetHandleInformation fails on a handle that is no longer open in this process.
bool HandleIsOpen(HANDLE handle) {
  DWORD flags;
  return GetHandleInformation(handle, &flags) != 0;
}

TEST(BlockingQueueInitTest, MissingKernelObjectsAreReportedAndTheQueueStaysInert) {
  struct Case {
    const char* name;
    HANDLE (*createEvent)(BOOL, BOOL);
    HANDLE (*createMutex)();
  } cases[] = {
      {"event refused", RefuseEvent, kDefaultPlatformSeams.createMutex},
      {"mutex refused", WatchedEvent, RefuseMutex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_createdEvent = nullptr;
    g_platformSeams.createEvent = c.createEvent;
    g_platformSeams.createMutex = c.createMutex;
    BlockingQueue queue;
    // Fills the queue with a nonzero byte pattern, so a field that the failing init leaves unset
    // cannot pass as zero or null.
    memset(&queue, 0xCC, sizeof(queue));

    EXPECT_NE(0, BlockingQueueInit(&queue, 30));

    EXPECT_EQ(0, queue.bound);
    EXPECT_EQ(nullptr, queue.mutex);
    EXPECT_EQ(nullptr, queue.containsDataEvent);
    if (g_createdEvent != nullptr) {
      EXPECT_FALSE(HandleIsOpen(g_createdEvent)) << "event leaked";
    }
    Packet packet = {1, {}};
    void* taken = nullptr;
    // A queue whose init failed must still answer every call without blocking: offers as full,
    // polls as empty, waits as shut down. Shutdown and cleanup must be callable on it too.
    EXPECT_EQ(BLOCKING_QUEUE_FULL, Offer(&queue, &packet));
    EXPECT_EQ(BLOCKING_QUEUE_EMPTY, BlockingQueuePoll(&queue, &taken));
    EXPECT_EQ(BLOCKING_QUEUE_SHUTDOWN, BlockingQueueWait(&queue, &taken));
    BlockingQueueShutdown(&queue);
    BlockingQueueCleanup(&queue);
    // The seams are process-wide, so they are restored after each case; otherwise the next case or
    // a later test would inherit the refusing creators.
    g_platformSeams = kDefaultPlatformSeams;
  }
}

}  // namespace
