/*
 * Supplies a fixed clock and log capture for queue tests: StartAt sets FakeNow's time and
 * redirects the core log, and TearDown checks that each tracked buffer was freed exactly once
 * before restoring the log.
 */
#include "queue_test_fixture.h"

#include "core_log_recorder.h"
#include "free_counter.h"

uint64_t g_now;

uint64_t FakeNow(void) { return g_now; }

void QueueTest::StartAt(uint64_t now) {
  g_now = now;
  savedLog_ = g_listener.logText;
  RecordCoreLog();
}

void QueueTest::TearDown() {
  ExpectFreedOnce(0, buffers_.size());
  ReleaseTrackedBuffers();
  g_listener.logText = savedLog_;
}

void QueueTest::Track(void* buffer) {
  TrackFrees(buffer);
  buffers_.push_back(buffer);
}

void QueueTest::ExpectFreedOnce(size_t first, size_t end) const {
  for (size_t i = first; i < end; i++) EXPECT_EQ(1, FreeCount(buffers_[i])) << "buffer " << i;
}
