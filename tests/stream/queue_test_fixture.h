// What the packet queue tests share: a clock the test moves by hand, the core's log kept, and
// every receive buffer handed to a queue, each of which must be freed exactly once, by the
// queue or by its taker. The program links stream_free_counter.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "connection.h"

// The time the queue reads through FakeNow.
extern uint64_t g_now;
uint64_t FakeNow(void);

class QueueTest : public ::testing::Test {
 protected:
  // Sets the clock and records the core's log until TearDown.
  void StartAt(uint64_t now);
  // Checks every buffer handed out was freed once; call after the queue is freed.
  void TearDown() override;

  // Counts the frees of a new buffer, which the test hands to the queue.
  void Track(void* buffer);
  void ExpectFreedOnce(size_t first, size_t end) const;

  std::vector<void*> buffers_;

 private:
  ConnListenerLogText savedLog_ = nullptr;
};
