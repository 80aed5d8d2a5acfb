/*
 * Tests the frame queue by building receive buffers with RTP and video headers, adding them with
 * FrameQueueAddPacket and taking them with FrameQueueTakePacket. Each test checks the result
 * codes, the sequence order of what comes out and, through the free counter, that every buffer is
 * freed exactly once. The fixture gives each test a queue on a fake clock and frees whatever the
 * queue still holds at teardown. Tests that loop over cases call Restart between cases, because
 * frame numbers seen earlier would make a repeated frame look stale. A rejected buffer stays with
 * the caller, and each taken packet is freed by the test.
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
#include "frame_queue.h"
#include "free_counter.h"
#include "queue_test_fixture.h"
#include "rtp_packet.h"

namespace {

// A receive buffer as the video stream makes it: the datagram, then the queue's link.
struct VideoPacketBuffer {
  uint8_t datagram[1024];
  // Drain frees entry->packet, which is the datagram. Because the datagram is the first member,
  // freeing it releases the whole buffer that NewPacket allocated.
  FrameQueueEntry entry;
};

const uint8_t kFirstFlags = 5;   // start of frame
const uint8_t kMiddleFlags = 1;
const uint8_t kLastFlags = 3;    // end of frame
const uint8_t kOnlyFlags = 6;    // start and end
const uint8_t kPayloadType = 0x66;
// The headers plus 100 payload bytes, well inside the 1024-byte datagram, so the longer length of
// 900 used below still fits.
const int kLength = RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH + 100;

// Only these fields are written by NewPacket. The extension flag sets 0x90 instead of 0x80 in the
// first byte and moves the video header to RTP_EXTENDED_HEADER_LENGTH.
struct PacketSpec {
  uint16_t sequence;
  uint32_t frame;
  uint8_t flags;
  uint8_t payloadType;
  bool extension;
};

// A three-packet frame gets flags 5, 1, 3, and a one-packet frame gets 6.
uint8_t FlagsAt(int index, int count) {
  if (count == 1) return kOnlyFlags;
  if (index == 0) return kFirstFlags;
  return index == count - 1 ? kLastFlags : kMiddleFlags;
}

// The range wraps at 16 bits: a first sequence of 65535 and a count of 3 give 65535, 0, 1.
std::vector<uint16_t> SequenceRange(uint16_t first, int count) {
  std::vector<uint16_t> sequences;
  for (int i = 0; i < count; i++) sequences.push_back(static_cast<uint16_t>(first + i));
  return sequences;
}

class FrameQueueTest : public QueueTest {
 protected:
  void SetUp() override {
    StartAt(5000);
    // FakeNow is the queue's clock, so arrival times follow the time the tests set in g_now.
    FrameQueueInit(&queue_, FakeNow);
  }

  void TearDown() override {
    // The queue gives back what it still holds before the base teardown runs.
    FreeFrameQueue(&queue_);
    QueueTest::TearDown();
  }

  // A fresh stream: whatever the queue still holds is freed.
  void Restart() {
    FreeFrameQueue(&queue_);
    FrameQueueInit(&queue_, FakeNow);
  }

  VideoPacketBuffer* NewPacket(const PacketSpec& shape) {
    // calloc zeroes the buffer, so the payload and every header byte not set below read as 0.
    // Track registers the buffer with the fixture so its frees are counted.
    VideoPacketBuffer* buffer = static_cast<VideoPacketBuffer*>(calloc(1, sizeof(*buffer)));
    Track(buffer);
    uint8_t* p = buffer->datagram;
    p[RTP_OFFSET_FLAGS] = shape.extension ? 0x90 : 0x80;
    p[RTP_OFFSET_PAYLOAD_TYPE] = shape.payloadType;
    RtpSetSequence(p, shape.sequence);
    uint8_t* video = p + (shape.extension ? RTP_EXTENDED_HEADER_LENGTH : RTP_HEADER_LENGTH);
    for (int i = 0; i < 4; i++) {
      // The frame number is written low byte first: frame 0x01020304 becomes 04 03 02 01.
      video[VIDEO_HEADER_OFFSET_FRAME_NUMBER + i] = static_cast<uint8_t>(shape.frame >> (8 * i));
    }
    video[VIDEO_HEADER_OFFSET_FLAGS] = shape.flags;
    return buffer;
  }

  // Adds like the receive thread: a rejected buffer stays with the caller, which frees it here
  // after checking that the queue did not.
  int Add(VideoPacketBuffer* buffer, int length = kLength) {
    int result = FrameQueueAddPacket(&queue_, buffer->datagram, length, &buffer->entry);
    if (result == FRAME_QUEUE_REJECTED) {
      // The queue must not have freed a buffer it rejected. The tracked free that follows only
      // counts, leaving 1 like any buffer the queue released.
      EXPECT_EQ(0, FreeCount(buffer));
      free(buffer);
    }
    return result;
  }

  int Add(const PacketSpec& shape, int length = kLength) { return Add(NewPacket(shape), length); }

  int AddFramePacket(uint32_t frame, uint16_t firstSequence, int index, int count) {
    // firstSequence + index wraps at 16 bits, so a frame may straddle 65535 and 0.
    return Add({static_cast<uint16_t>(firstSequence + index), frame, FlagsAt(index, count),
                kPayloadType, false});
  }

  // Adds a whole frame in order; the result of the last packet.
  int AddFrame(uint32_t frame, uint16_t firstSequence, int count) {
    // With a count of 0 nothing is added, and the answer stays REJECTED.
    int result = FRAME_QUEUE_REJECTED;
    for (int i = 0; i < count; i++) result = AddFramePacket(frame, firstSequence, i, count);
    return result;
  }

  // Takes every ready packet like the receive thread and frees it.
  std::vector<uint16_t> Drain() {
    std::vector<uint16_t> sequences;
    while (FrameQueueEntry* entry = FrameQueueTakePacket(&queue_)) {
      sequences.push_back(RtpSequence(entry->packet));
      // A taken entry must come out unlinked from both neighbours.
      EXPECT_EQ(nullptr, entry->next);
      EXPECT_EQ(nullptr, entry->previous);
      free(entry->packet);
    }
    return sequences;
  }

  FrameQueue queue_;
};

// Arrival orders of a six-packet frame; an index seen twice is a duplicate.
struct ArrivalOrder {
  const char* name;
  std::vector<int> indices;
};

TEST_F(FrameQueueTest, AFrameIsReleasedOnceWholeWhateverTheArrivalOrder) {
  // Each case must give REJECTED for a repeated index, QUEUED until the sixth distinct index and
  // READY on that one. Drain must then give the sequences in order whatever the arrival order. For
  // "duplicates" the second 1 and the second 0 are rejected, and index 5 completes the frame.
  const ArrivalOrder orders[] = {
      {"in order", {0, 1, 2, 3, 4, 5}},
      {"reversed", {5, 4, 3, 2, 1, 0}},
      {"end packet first", {5, 0, 1, 2, 3, 4}},
      {"start packet last", {1, 2, 3, 4, 5, 0}},
      {"middle gap filled last", {0, 1, 3, 4, 5, 2}},
      {"duplicates", {0, 1, 1, 2, 0, 3, 4, 5}},
  };
  // The start sequences 65533 and 65535 make the six-packet frame cross the 16-bit wrap, and 0
  // starts right after it.
  const uint16_t firstSequences[] = {100, 65533, 65535, 0};
  const int count = 6;

  for (const ArrivalOrder& order : orders) {
    for (uint16_t first : firstSequences) {
      SCOPED_TRACE(std::string(order.name) + ", first sequence " + std::to_string(first));
      // Every case reuses frame 7, so each one needs a fresh queue.
      Restart();
      std::vector<bool> seen(count, false);
      int seenCount = 0;
      for (int index : order.indices) {
        int expected = FRAME_QUEUE_REJECTED;
        if (!seen[index]) {
          seen[index] = true;
          seenCount++;
          expected = seenCount == count ? FRAME_QUEUE_READY : FRAME_QUEUE_QUEUED;
        }
        ASSERT_EQ(expected, AddFramePacket(7, first, index, count)) << "index " << index;
      }
      EXPECT_EQ(SequenceRange(first, count), Drain());
      EXPECT_EQ(0, queue_.pendingCount);
    }
  }
}

TEST_F(FrameQueueTest, AFrameWithALostPacketIsHeldBackAndDiscardedByTheNextFrame) {
  struct Loss {
    const char* name;
    std::vector<int> lost;
  };
  const Loss losses[] = {
      {"first packet", {0}},
      {"middle packet", {2}},
      {"last packet", {4}},
      {"first and last packets", {0, 4}},
  };
  const int count = 5;

  for (const Loss& loss : losses) {
    SCOPED_TRACE(loss.name);
    Restart();
    // The buffers made from here up to frameBuffers are those of the unfinished frame 1.
    size_t firstBuffer = buffers_.size();
    for (int i = 0; i < count; i++) {
      bool lost = std::find(loss.lost.begin(), loss.lost.end(), i) != loss.lost.end();
      if (!lost) {
        // Even the last packet only queues while any packet before it is missing.
        ASSERT_EQ(FRAME_QUEUE_QUEUED, AddFramePacket(1, 10, i, count));
      }
    }
    EXPECT_TRUE(Drain().empty());
    size_t frameBuffers = buffers_.size();

    // The next frame throws the unfinished one away and goes through on its own.
    EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(2, 15, 3));
    ExpectFreedOnce(firstBuffer, frameBuffers);
    EXPECT_EQ(SequenceRange(15, 3), Drain());
  }
}

TEST_F(FrameQueueTest, AWholeLostFrameDoesNotDisturbItsNeighbours) {
  EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(1, 200, 4));
  EXPECT_EQ(SequenceRange(200, 4), Drain());
  // Frame 2 (204..207) never arrives.
  EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(3, 208, 4));
  EXPECT_EQ(SequenceRange(208, 4), Drain());
  EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(4, 212, 1));
  EXPECT_EQ(SequenceRange(212, 1), Drain());
}

TEST_F(FrameQueueTest, TheStreamMayStartAnywhereAndCrossEveryWrap) {
  struct Start {
    uint16_t sequence;
    uint32_t frame;
    bool frameCounterIs16Bits;  // a counter that wraps to 0 after 65535 within its 32 bits
  };
  // The starts put the sequence wrap (65535 to 0) inside the first frames. 0x80000000 sits halfway
  // round the 32-bit frame counter, and 0xFFFFFFFE steps through 0xFFFFFFFF to 0 and 1.
  const Start starts[] = {
      {65535, 65535, false}, {65534, 65534, false}, {65535, 65535, true},
      {0, 1, false},         {40000, 50000, false}, {32767, 0x80000000u, false},
      {65530, 0xFFFFFFFEu, false},
  };

  for (const Start& start : starts) {
    SCOPED_TRACE("sequence " + std::to_string(start.sequence) + ", frame " +
                 std::to_string(start.frame));
    Restart();
    uint16_t sequence = start.sequence;
    uint32_t frame = start.frame;
    for (int f = 0; f < 4; f++) {
      const int count = 3;
      ASSERT_EQ(FRAME_QUEUE_READY, AddFrame(frame, sequence, count)) << "frame " << frame;
      EXPECT_EQ(SequenceRange(sequence, count), Drain());
      sequence = static_cast<uint16_t>(sequence + count);
      // In the 16-bit case frame 65535 is followed by 0, which the queue must take as the next
      // frame rather than one far behind.
      frame = start.frameCounterIs16Bits ? static_cast<uint16_t>(frame + 1) : frame + 1;
    }
  }
}

TEST_F(FrameQueueTest, LateStaleAndDuplicatePacketsAreRejectedWithoutReopeningAFrame) {
  ASSERT_EQ(FRAME_QUEUE_READY, AddFrame(1, 10, 3));  // 10..12
  Drain();
  ASSERT_EQ(FRAME_QUEUE_QUEUED, AddFramePacket(2, 13, 0, 3));  // frame 2 opens: 12 is the floor

  struct Arrival {
    const char* name;
    PacketSpec packet;
    int result;
  };
  // The first five are rejected for different reasons: sequence 11 lies behind the floor of 12,
  // and 40000 lies more than half of 65536 ahead of 12, so in wrapping order it counts as behind.
  // Sequence 12 repeats the completed frame's end, 13 is already pending, and frame 0xFFFF0001
  // lies behind frame 2 in 32-bit wrapping order.
  const Arrival arrivals[] = {
      {"behind the floor", {11, 1, kMiddleFlags, kPayloadType, false}, FRAME_QUEUE_REJECTED},
      {"far behind the floor", {40000, 2, kMiddleFlags, kPayloadType, false},
       FRAME_QUEUE_REJECTED},
      {"late end of the completed frame", {12, 1, kLastFlags, kPayloadType, false},
       FRAME_QUEUE_REJECTED},
      {"duplicate of a pending packet", {13, 2, kFirstFlags, kPayloadType, false},
       FRAME_QUEUE_REJECTED},
      {"frame far behind", {14, 0xFFFF0001u, kMiddleFlags, kPayloadType, false},
       FRAME_QUEUE_REJECTED},
      {"next packet of the frame", {14, 2, kMiddleFlags, kPayloadType, false},
       FRAME_QUEUE_QUEUED},
  };
  for (const Arrival& arrival : arrivals) {
    EXPECT_EQ(arrival.result, Add(arrival.packet)) << arrival.name;
  }
  // Only 13 and 14 are held, so the rejected arrivals added nothing.
  EXPECT_EQ(2, queue_.pendingCount);
  EXPECT_EQ(2, CountCoreLog("Reject frames behind our current frame number \n"));

  // Index 2 is sequence 15 with the end flags, and it completes frame 2.
  EXPECT_EQ(FRAME_QUEUE_READY, AddFramePacket(2, 13, 2, 3));
  EXPECT_EQ(SequenceRange(13, 3), Drain());
}

// A host that steps its frame numbers back would otherwise write one log line per datagram.
TEST_F(FrameQueueTest, ARunOfPacketsBehindTheFrameNumberIsLoggedOnce) {
  ASSERT_EQ(FRAME_QUEUE_READY, AddFrame(100, 10, 3));  // 10..12
  Drain();
  const std::string kText = "Reject frames behind our current frame number \n";
  // Fifty packets of frame 50, all behind frame 100, are rejected while the log gets one line.
  for (uint16_t sequence = 13; sequence < 63; sequence++) {
    EXPECT_EQ(FRAME_QUEUE_REJECTED, Add({sequence, 50, kMiddleFlags, kPayloadType, false}));
  }
  EXPECT_EQ(1, CountCoreLog(kText));

  ASSERT_EQ(FRAME_QUEUE_READY, AddFrame(101, 63, 2));  // an accepted packet ends the run
  Drain();
  // After the accepted frame 101, a new rejection starts a new run and logs again.
  EXPECT_EQ(FRAME_QUEUE_REJECTED, Add({65, 60, kMiddleFlags, kPayloadType, false}));
  EXPECT_EQ(2, CountCoreLog(kText));
}

TEST_F(FrameQueueTest, DatagramsTooShortForTheirHeadersAreRejected) {
  struct Case {
    bool extension;
    int length;
    int result;
  };
  // The exact header length with no payload is accepted. An extended packet needs
  // RTP_EXTENDED_HEADER_LENGTH + VIDEO_HEADER_LENGTH, so the plain minimum is too short for it.
  // Negative and zero lengths are rejected.
  const Case cases[] = {
      {false, 0, FRAME_QUEUE_REJECTED},
      {false, -1, FRAME_QUEUE_REJECTED},
      {false, RTP_HEADER_LENGTH - 1, FRAME_QUEUE_REJECTED},
      {false, RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH - 1, FRAME_QUEUE_REJECTED},
      {false, RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH, FRAME_QUEUE_READY},
      {true, RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH, FRAME_QUEUE_REJECTED},
      {true, RTP_EXTENDED_HEADER_LENGTH + VIDEO_HEADER_LENGTH - 1, FRAME_QUEUE_REJECTED},
      {true, RTP_EXTENDED_HEADER_LENGTH + VIDEO_HEADER_LENGTH, FRAME_QUEUE_READY},
  };
  uint32_t frame = 1;
  uint16_t sequence = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length) + (c.extension ? " extended" : ""));
    int result = Add({sequence, frame, kOnlyFlags, kPayloadType, c.extension}, c.length);
    EXPECT_EQ(c.result, result);
    // Frame and sequence advance only on READY, so a rejected case does not use up a number.
    if (result == FRAME_QUEUE_READY) {
      Drain();
      frame++;
      sequence++;
    }
  }
  // The call goes straight to the queue because there is no buffer for Add to free.
  EXPECT_EQ(FRAME_QUEUE_REJECTED, FrameQueueAddPacket(&queue_, nullptr, kLength, nullptr));
}

TEST_F(FrameQueueTest, TheExtensionBitMovesTheVideoHeader) {
  // Bytes 12..15 of an extended packet hold the extension, not the frame number; 0xFF there
  // would read as a frame far behind.
  for (int i = 0; i < 2; i++) {
    VideoPacketBuffer* buffer = NewPacket({static_cast<uint16_t>(300 + i), 9,
                                           FlagsAt(i, 2), kPayloadType, true});
    // Fills the extension bytes with 0xFF, which would read as a frame far behind if the video
    // header were looked for there.
    for (int b = RTP_HEADER_LENGTH; b < RTP_EXTENDED_HEADER_LENGTH; b++) buffer->datagram[b] = 0xFF;
    EXPECT_EQ(i == 1 ? FRAME_QUEUE_READY : FRAME_QUEUE_QUEUED, Add(buffer));
  }
  EXPECT_EQ(SequenceRange(300, 2), Drain());
  // Plain frame 10 following extended frame 9 shows that the frame number read from the moved
  // header was the real one.
  EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(10, 302, 2));
  EXPECT_EQ(SequenceRange(302, 2), Drain());
}

TEST_F(FrameQueueTest, OnlyTheEndMarksCloseASingleStartPacket) {
  struct Case {
    uint8_t flags;
    uint8_t payloadType;
    bool completes;
  };
  // Only flags 6, or a start packet carrying RTP_VIDEO_END_OF_FRAME_TYPE, completes on its own.
  // Flags 7 with the ordinary type stays queued. Each case uses a new frame, so an unfinished one
  // is dropped by the next.
  const Case cases[] = {
      {kOnlyFlags, kPayloadType, true},
      {7, kPayloadType, false},
      {7, RTP_VIDEO_END_OF_FRAME_TYPE, true},
      {kFirstFlags, RTP_VIDEO_END_OF_FRAME_TYPE, true},
      {kFirstFlags, kPayloadType, false},
      {kLastFlags, kPayloadType, false},  // an end without its start packet
  };
  uint32_t frame = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + ", type " + std::to_string(c.payloadType));
    int result = Add({static_cast<uint16_t>(frame), frame, c.flags, c.payloadType, false});
    EXPECT_EQ(c.completes ? FRAME_QUEUE_READY : FRAME_QUEUE_QUEUED, result);
    EXPECT_EQ(c.completes ? 1u : 0u, Drain().size());
    frame++;
  }
}

TEST_F(FrameQueueTest, AFrameThatNeverEndsHoldsAtMostTheCap) {
  const int cap = FRAME_QUEUE_MAX_FRAME_PACKETS;
  ASSERT_EQ(FRAME_QUEUE_QUEUED, Add({0, 1, kFirstFlags, kPayloadType, false}));
  for (int i = 1; i < cap; i++) {
    ASSERT_EQ(FRAME_QUEUE_QUEUED,
              Add({static_cast<uint16_t>(i), 1, kMiddleFlags, kPayloadType, false}));
  }
  // The packet that would be number cap + 1, even one with the end flags, is rejected, and so is a
  // later one from far ahead in the same frame.
  EXPECT_EQ(FRAME_QUEUE_REJECTED,
            Add({static_cast<uint16_t>(cap), 1, kLastFlags, kPayloadType, false}));
  EXPECT_EQ(FRAME_QUEUE_REJECTED, Add({30000, 1, kMiddleFlags, kPayloadType, false}));
  EXPECT_EQ(cap, queue_.pendingCount);

  // A packet of the next frame releases every held buffer once.
  size_t held = buffers_.size();
  EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(2, static_cast<uint16_t>(cap + 1), 2));
  for (size_t i = 0; i < held; i++) ASSERT_EQ(1, FreeCount(buffers_[i])) << "buffer " << i;
  EXPECT_EQ(SequenceRange(static_cast<uint16_t>(cap + 1), 2), Drain());
}

TEST_F(FrameQueueTest, AStrayPacketBeyondTheCapLeavesItsFrameIntact) {
  ASSERT_EQ(FRAME_QUEUE_QUEUED, AddFramePacket(4, 1000, 0, 3));
  // Sequence 20000 is rejected without dropping the packet already held for frame 4.
  EXPECT_EQ(FRAME_QUEUE_REJECTED, Add({20000, 4, kMiddleFlags, kPayloadType, false}));
  ASSERT_EQ(FRAME_QUEUE_QUEUED, AddFramePacket(4, 1000, 1, 3));
  EXPECT_EQ(FRAME_QUEUE_READY, AddFramePacket(4, 1000, 2, 3));
  EXPECT_EQ(SequenceRange(1000, 3), Drain());
}

TEST_F(FrameQueueTest, TakenEntriesCarryTheirLengthAndArrivalTime) {
  const int lengths[] = {kLength, 40, 900};
  for (int i = 0; i < 3; i++) {
    // Index 2 arrives at 7000, index 1 at 7010 and index 0 at 7020.
    g_now = 7000 + 10 * i;
    // Arrive in reverse so that arrival order differs from the order of taking.
    int index = 2 - i;
    ASSERT_NE(FRAME_QUEUE_REJECTED,
              Add({static_cast<uint16_t>(50 + index), 3, FlagsAt(index, 3), kPayloadType, false},
                  lengths[index]));
  }
  for (int index = 0; index < 3; index++) {
    FrameQueueEntry* entry = FrameQueueTakePacket(&queue_);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(50 + index, RtpSequence(entry->packet));
    // The entry carries the length given to the add, not the size of the datagram.
    EXPECT_EQ(lengths[index], entry->length);
    EXPECT_EQ(7000u + 10 * (2 - index), entry->arrivalTime);
    free(entry->packet);
  }
  EXPECT_EQ(nullptr, FrameQueueTakePacket(&queue_));
}

TEST_F(FrameQueueTest, CleanupFreesPendingAndCompletedPacketsOnce) {
  ASSERT_EQ(FRAME_QUEUE_READY, AddFrame(1, 10, 4));  // completed, not taken
  // While frame 1's packets wait untaken, the queue keeps answering READY, here even for frame 2's
  // unfinished packets.
  ASSERT_EQ(FRAME_QUEUE_READY, AddFramePacket(2, 14, 0, 4));  // completed list still full
  ASSERT_EQ(FRAME_QUEUE_READY, AddFramePacket(2, 14, 2, 4));
  FreeFrameQueue(&queue_);
  EXPECT_EQ(nullptr, FrameQueueTakePacket(&queue_));
  EXPECT_EQ(0, queue_.pendingCount);
  EXPECT_EQ(0, queue_.completedCount);
  // Every buffer is freed once, whether it was pending or completed.
  ExpectFreedOnce(0, buffers_.size());

  // The queue goes on after a cleanup; the index holds nothing stale.
  EXPECT_EQ(FRAME_QUEUE_READY, AddFrame(3, 18, 3));
  EXPECT_EQ(SequenceRange(18, 3), Drain());
}

}  // namespace
