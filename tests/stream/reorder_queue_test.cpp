/*
 * Tests the reorder queue as the audio receive thread drives it: each packet is a malloc'd buffer
 * holding the datagram with the queue's link entry inside it, added under a clock the test sets.
 * Add turns each result into what the thread would do: a passed packet is freed at once, a ready
 * result drains and frees every packet the queue hands back, and a rejected buffer stays with the
 * caller, unfreed by the queue. Table-driven scenarios check results, delivered sequence numbers
 * and the count of "too long" log lines, including across the 16-bit wrap. Further tests cover
 * readiness after a rejection, the size cap, short datagrams, cleanup and the sequence tracker's
 * gap detection.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection.h"
#include "core_log_recorder.h"
#include "free_counter.h"
#include "queue_test_fixture.h"
#include "reorder_queue.h"
#include "rtp_packet.h"

namespace {

// A receive buffer as the audio stream makes it: the datagram, its length, then the link.
struct AudioPacketBuffer {
  // The datagram is the first member, so the pointer ReorderQueueTakePacket returns is also the
  // start of the malloc'd block and free(packet) in Drain releases the whole buffer.
  uint8_t datagram[250];
  int length;
  ReorderQueueEntry entry;
};

const int kLength = RTP_HEADER_LENGTH + 60;
const char kTooLong[] = "Returning RTP packet queued for too long\n";

int TooLongLogs() { return CountCoreLog(kTooLong); }

class ReorderQueueTest : public QueueTest {
 protected:
  void SetUp() override {
    StartAt(1000);
    // The queue reads arrival times through FakeNow, so every time limit below is driven by g_now
    // alone.
    ReorderQueueInit(&queue_, FakeNow);
  }

  void TearDown() override {
    // Must run before the base TearDown, which checks that every tracked buffer was freed once;
    // packets still held would otherwise count as never freed.
    ReorderQueueFreeAll(&queue_);
    QueueTest::TearDown();
  }

  AudioPacketBuffer* NewPacket(uint16_t sequence) {
    AudioPacketBuffer* buffer = static_cast<AudioPacketBuffer*>(malloc(sizeof(*buffer)));
    // Tracked before the queue sees it, so frees made by the queue are counted too.
    Track(buffer);
    // Only the flag byte, payload type and sequence are written; 0x80 is RTP version 2 with no
    // padding, extension or CSRCs.
    buffer->datagram[RTP_OFFSET_FLAGS] = 0x80;
    buffer->datagram[RTP_OFFSET_PAYLOAD_TYPE] = RTP_AUDIO_PAYLOAD_TYPE;
    RtpSetSequence(buffer->datagram, sequence);
    buffer->length = kLength;
    return buffer;
  }

  // Adds like the audio receive thread and returns what it delivers: the packet itself on a
  // pass, the drained packets on a result 2. A rejected buffer stays with the caller.
  std::vector<uint16_t> Add(uint16_t sequence, int* result, int length = kLength) {
    AudioPacketBuffer* buffer = NewPacket(sequence);
    *result = ReorderQueueAddPacket(&queue_, buffer->datagram, length, &buffer->entry);
    std::vector<uint16_t> delivered;
    if (*result == RTPQ_RET_PASS) {
      delivered.push_back(sequence);
      // A passed packet is not kept by the queue, so the caller owns it.
      free(buffer);
    } else if (*result == RTPQ_RET_READY) {
      delivered = Drain();
    } else if (*result == RTPQ_RET_REJECTED) {
      // The queue must not have freed what it refused.
      EXPECT_EQ(0, FreeCount(buffer));
      free(buffer);
    }
    return delivered;
  }

  std::vector<uint16_t> Drain() {
    std::vector<uint16_t> sequences;
    // Null once nothing more is ready; each packet returned now belongs to the caller.
    while (uint8_t* packet = ReorderQueueTakePacket(&queue_)) {
      sequences.push_back(RtpSequence(packet));
      free(packet);
    }
    return sequences;
  }

  ReorderQueue queue_;
};

struct Step {
  uint16_t sequence;
  uint64_t atMs;  // clock offset from the start of the scenario
  int result;
  std::vector<uint16_t> delivered;
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  int tooLongLogs;
};

// Short aliases keep the scenario rows narrow.
const int P = RTPQ_RET_PASS;
const int H = RTPQ_RET_HELD;
const int R = RTPQ_RET_READY;
const int X = RTPQ_RET_REJECTED;

TEST_F(ReorderQueueTest, ArrivalsAreDeliveredInSequenceOrder) {
  // Time example: 12 is held at 0 ms; at 41 ms it has waited past the limit, so 14's arrival
  // releases 12, 13 and 14 and logs once, while at exactly 40 ms nothing is released. Count
  // example: with 10 missing, 11 to 25 are held and 26 releases all sixteen. At the wrap a timeout
  // releases only up to the next gap: 65534 goes out at 50 ms, then 0 to 3 at 51 ms. 32771 lies
  // 32768 past the expected 3, half the 16-bit range, and is treated as late.
  const Scenario scenarios[] = {
      {"first packet of any number passes, its successor too",
       {{500, 0, P, {500}}, {501, 0, P, {501}}}, 0},
      {"a gap fills in two steps",
       {{9, 0, P, {9}}, {12, 0, H, {}}, {13, 0, H, {}}, {10, 0, R, {10}}, {11, 0, R, {11, 12, 13}}},
       0},
      {"late and duplicate packets are rejected",
       {{9, 0, P, {9}}, {12, 0, H, {}}, {12, 0, X, {}}, {9, 0, X, {}}, {8, 0, X, {}},
        {10, 0, R, {10}}, {10, 0, X, {}}, {11, 0, R, {11, 12}}},
       0},
      {"late packet while nothing is held",
       {{20, 0, P, {20}}, {19, 0, X, {}}, {21, 0, P, {21}}}, 0},
      {"time limit skips the gap",
       {{9, 0, P, {9}}, {12, 0, H, {}}, {13, 10, H, {}}, {14, 41, R, {12, 13, 14}}}, 1},
      {"time limit not yet passed at exactly 40 ms",
       {{9, 0, P, {9}}, {12, 0, H, {}}, {14, 40, H, {}}, {10, 40, R, {10}}}, 0},
      {"a late arrival after the time limit is rejected; the next arrival drains",
       {{9, 0, P, {9}}, {12, 0, H, {}}, {13, 0, H, {}}, {11, 41, X, {}}, {15, 42, R, {12, 13}},
        {14, 42, R, {14, 15}}},
       2},
      {"count limit skips the gap before the time limit",
       {{9, 0, P, {9}},  {11, 0, H, {}}, {12, 0, H, {}}, {13, 0, H, {}}, {14, 0, H, {}},
        {15, 0, H, {}}, {16, 0, H, {}}, {17, 0, H, {}}, {18, 0, H, {}}, {19, 0, H, {}},
        {20, 0, H, {}}, {21, 0, H, {}}, {22, 0, H, {}}, {23, 0, H, {}}, {24, 0, H, {}},
        {25, 0, H, {}},
        {26, 1, R, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}}},
       0},
      {"in order across the wrap",
       {{65533, 0, P, {65533}}, {65534, 0, P, {65534}}, {65535, 0, P, {65535}}, {0, 0, P, {0}},
        {1, 0, P, {1}}},
       0},
      {"a gap open at the wrap fills",
       {{65532, 0, P, {65532}}, {65534, 0, H, {}}, {65535, 0, H, {}}, {0, 0, H, {}}, {1, 0, H, {}},
        {65533, 0, R, {65533, 65534, 65535, 0, 1}}, {2, 0, P, {2}}},
       0},
      {"a gap open at the wrap times out",
       {{65532, 0, P, {65532}}, {65534, 0, H, {}}, {0, 5, H, {}}, {1, 10, H, {}},
        {2, 50, R, {65534}}, {3, 51, R, {0, 1, 2, 3}}, {4, 51, P, {4}}},
       2},
      {"late packets across the wrap are rejected",
       {{2, 0, P, {2}}, {65535, 0, X, {}}, {32771, 0, X, {}}, {3, 0, P, {3}}}, 0},
      {"a stream starting at 65534 is expected to go on after it",
       {{65534, 0, P, {65534}}, {7, 0, H, {}}, {65000, 0, X, {}}, {65535, 0, R, {65535}}}, 0},
      {"a stream starting at 65535 goes on with 0",
       {{65535, 0, P, {65535}}, {0, 0, P, {0}}, {1, 0, P, {1}}}, 0},
  };

  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Frees what the previous scenario left held, such as 7 in the stream starting at 65534,
    // before starting over.
    ReorderQueueFreeAll(&queue_);
    ReorderQueueInit(&queue_, FakeNow);
    // Keeps the too-long count per scenario.
    ClearCoreLog();
    const uint64_t start = 100000;
    for (size_t i = 0; i < scenario.steps.size(); i++) {
      const Step& step = scenario.steps[i];
      g_now = start + step.atMs;
      int result = -1;
      std::vector<uint16_t> delivered = Add(step.sequence, &result);
      EXPECT_EQ(step.result, result) << "step " << i << ", sequence " << step.sequence;
      EXPECT_EQ(step.delivered, delivered) << "step " << i << ", sequence " << step.sequence;
    }
    EXPECT_EQ(scenario.tooLongLogs, TooLongLogs());
  }
}

// At 41 ms the held 12 and 13 are past the limit; the late 11 is refused, yet that same call makes
// them ready, and afterwards the queue is empty with no oldest arrival.
TEST_F(ReorderQueueTest, PacketsMadeReadyByALimitCanBeTakenAfterARejection) {
  int result;
  Add(9, &result);
  Add(12, &result);
  Add(13, &result);
  g_now += 41;
  Add(11, &result);
  EXPECT_EQ(RTPQ_RET_REJECTED, result);
  EXPECT_EQ((std::vector<uint16_t>{12, 13}), Drain());
  EXPECT_EQ(0, queue_.count);
  EXPECT_EQ(REORDER_QUEUE_NO_ARRIVAL, queue_.oldestArrival);
}

TEST_F(ReorderQueueTest, AnUndrainedQueueNeverHoldsMoreThanItsSize) {
  int result;
  Add(0, &result);
  // 1 is lost; nobody drains.
  for (uint16_t s = 2; s < 60; s++) {
    AudioPacketBuffer* buffer = NewPacket(s);
    result = ReorderQueueAddPacket(&queue_, buffer->datagram, kLength, &buffer->entry);
    if (result == RTPQ_RET_REJECTED) free(buffer);
    ASSERT_LE(queue_.count, REORDER_QUEUE_MAX_SIZE);
  }
  EXPECT_EQ(REORDER_QUEUE_MAX_SIZE, queue_.count);
}

TEST_F(ReorderQueueTest, DatagramsTooShortForTheHeaderAreRejected) {
  // Each refused length is freed by Add, and the null datagram is refused before anything is read.
  const int lengths[] = {-1, 0, RTP_HEADER_LENGTH - 1};
  int result;
  for (int length : lengths) {
    Add(40, &result, length);
    EXPECT_EQ(RTPQ_RET_REJECTED, result) << "length " << length;
  }
  EXPECT_EQ(RTPQ_RET_REJECTED, ReorderQueueAddPacket(&queue_, nullptr, kLength, nullptr));
  // Nothing of the refused datagrams was taken as the first packet.
  EXPECT_EQ((std::vector<uint16_t>{41}), Add(41, &result, RTP_HEADER_LENGTH));
  EXPECT_EQ(RTPQ_RET_PASS, result);
  Add(40, &result);
  EXPECT_EQ(RTPQ_RET_REJECTED, result);
}

TEST_F(ReorderQueueTest, CleanupFreesEveryHeldPacketOnce) {
  int result;
  Add(100, &result);
  for (uint16_t s = 102; s < 110; s++) Add(s, &result);
  EXPECT_EQ(8, queue_.count);
  // Frees the eight held packets, 102 to 109, held because 101 never came; 100 was already freed
  // by Add on its pass. TearDown calls this again on the emptied queue.
  ReorderQueueFreeAll(&queue_);
  EXPECT_EQ(0, queue_.count);
  EXPECT_EQ(nullptr, ReorderQueueTakePacket(&queue_));
  ExpectFreedOnce(0, buffers_.size());
}

TEST(RtpSequenceTrackerTest, MarksAGapBeforeEveryPacketThatIsNotTheSuccessor) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sequences;
    std::vector<int> expectedGapBefore;  // -1: no gap; otherwise the number that was expected
  };
  const Case cases[] = {
      {"first packet, whatever its number", {0}, {-1}},
      {"first packet 65535", {65535}, {-1}},
      {"in order from 0", {0, 1, 2}, {-1, -1, -1}},
      {"gap right after 0", {0, 2}, {-1, 1}},
      {"gap after 0 reached by wrapping", {65535, 0, 5}, {-1, -1, 1}},
      {"no gap across the wrap", {65534, 65535, 0, 1}, {-1, -1, -1, -1}},
      {"gap across the wrap", {65534, 0}, {-1, 65535}},
      {"gap in the middle", {10, 11, 13, 14}, {-1, -1, 12, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed means no packet seen yet, so the first packet never reports a gap, whatever its
    // number.
    RtpSequenceTracker tracker = {};
    for (size_t i = 0; i < c.sequences.size(); i++) {
      uint16_t expected = 0;
      // On a gap, expected receives the number that should have come: after 65535 and 0, the
      // packet 5 reports 1.
      int gap = RtpSequenceTrackerAdvance(&tracker, c.sequences[i], &expected);
      EXPECT_EQ(c.expectedGapBefore[i] >= 0, gap != 0) << "packet " << i;
      if (gap) {
        EXPECT_EQ(c.expectedGapBefore[i], expected) << "packet " << i;
      }
    }
  }
}

}  // namespace
