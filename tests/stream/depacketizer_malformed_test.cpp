// Datagram payloads of every short length: each is dropped with the frame it belongs to and
// counted, and none is read past its end. The bytes are placed right before a page that may
// not be read, so any over-read ends the test program.
#include <windows.h>

#include <string.h>

#include <gtest/gtest.h>

#include "depacketizer.h"
#include "depacketizer_harness.h"
#include "guarded_bytes.h"
#include "video_packet.h"

namespace {

// A packet of the given flags, cut to `length` bytes.
void FeedGuarded(uint32_t frame, uint8_t flags, int length) {
  Bytes full = VideoPacket(frame, flags, Bytes{0, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x65, 1, 2});
  Bytes cut(full.begin(), full.begin() + (length > 0 ? length : 0));
  GuardedBytes guarded(cut.data(), cut.size());
  ProcessVideoPayload(guarded.data(), length, 0);
}

TEST_F(DepacketizerTest, ShortPayloadsOfEveryLengthAreDroppedAndCounted) {
  const uint8_t kFlags[] = {kFlagsFirst, VIDEO_FLAG_START_OF_FRAME, kFlagsMiddle, kFlagsLast,
                            kFlagsOnly, 0, 0xFF};
  uint32_t frame = 1;
  uint32_t malformed = 0;
  for (uint8_t flags : kFlags) {
    // Too short for the video header, or for the longer header of a flags-5 start packet.
    int tooShort = flags == kFlagsFirst ? int(VIDEO_EXTENDED_PAYLOAD_OFFSET) : int(VIDEO_HEADER_LENGTH);
    for (int length = -1; length < tooShort; length++) {
      SCOPED_TRACE(testing::Message() << "flags " << int(flags) << " length " << length);
      FeedFrame(frame, KeyFrame(0x10), 6);  // a good frame first: the feed must still work
      ASSERT_EQ(1u, TakeQueuedUnits().size());
      frame++;

      Bytes first = VideoPacket(frame, kFlagsFirst, KeyFrame(0x11));
      ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 0);
      FeedGuarded(frame, flags, length);
      malformed++;
      EXPECT_EQ(malformed, g_videoDepacketizer.malformedPayloads);
      Bytes last = VideoPacket(frame, kFlagsLast, PredictedFrame(0x12));
      ProcessVideoPayload(last.data(), static_cast<int>(last.size()), 0);
      EXPECT_TRUE(TakeQueuedUnits().empty()) << "the frame lost a packet and is dropped";
      frame++;
    }
  }
  EXPECT_EQ(static_cast<int>(malformed), DroppedFrameCount());
}

// Lengths that hold exactly the header carry an empty payload: nothing to keep, nothing lost.
TEST_F(DepacketizerTest, PacketsWithAnEmptyPayloadAreAccepted) {
  FeedFrame(1, KeyFrame(0x20));
  TakeQueuedUnits();
  Bytes first = VideoPacket(2, kFlagsFirst, PredictedFrame(0x21));
  Bytes emptyMiddle = VideoPacket(2, kFlagsMiddle, Bytes());
  Bytes last = VideoPacket(2, kFlagsLast, Bytes());
  ASSERT_EQ(static_cast<size_t>(VIDEO_HEADER_LENGTH), last.size());
  ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 0);
  FeedGuarded(2, kFlagsMiddle, VIDEO_HEADER_LENGTH);
  ProcessVideoPayload(emptyMiddle.data(), static_cast<int>(emptyMiddle.size()), 0);
  ProcessVideoPayload(last.data(), static_cast<int>(last.size()), 0);
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(ToHex(PredictedFrame(0x21)), ToHex(out[0].Joined()));
  EXPECT_EQ(1u, out[0].fragments.size());
  EXPECT_EQ(0u, g_videoDepacketizer.malformedPayloads);

  // A flags-5 start packet of exactly 24 bytes opens a frame with nothing in it yet.
  FeedGuarded(3, kFlagsFirst, VIDEO_EXTENDED_PAYLOAD_OFFSET);
  Bytes end = VideoPacket(3, kFlagsLast, PredictedFrame(0x22));
  ProcessVideoPayload(end.data(), static_cast<int>(end.size()), 0);
  out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(ToHex(PredictedFrame(0x22)), ToHex(out[0].Joined()));
  EXPECT_EQ(0u, g_videoDepacketizer.malformedPayloads);
}

// Start-of-frame packets whose payload is shorter than the start-code test (fewer than five
// bytes) are read only as far as they go.
TEST_F(DepacketizerTest, ShortFirstPayloadsAreNotReadPastTheirEnd) {
  FeedFrame(1, KeyFrame(0x30));
  TakeQueuedUnits();
  for (int payload = 0; payload <= 5; payload++) {
    uint32_t frame = 2 + payload;
    FeedGuarded(frame, kFlagsOnly, VIDEO_HEADER_LENGTH + payload);
    FeedGuarded(frame + 100, kFlagsFirst, VIDEO_EXTENDED_PAYLOAD_OFFSET + payload);
  }
  TakeQueuedUnits();
  EXPECT_EQ(0u, g_videoDepacketizer.malformedPayloads);
}

// A stream that never ends its frames cannot make the pending frame grow without bound.
TEST_F(DepacketizerTest, FrameThatNeverEndsIsCapped) {
  FeedFrame(1, KeyFrame(0x40));
  TakeQueuedUnits();
  Bytes payload(1000, 0x5A);
  Bytes first = VideoPacket(2, VIDEO_FLAG_START_OF_FRAME, payload);
  Bytes middle = VideoPacket(2, 0, payload);
  ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 0);
  long mostLive = 0;
  const int kPackets = 2 * DEPACKETIZER_MAX_FRAME_BYTES / 1000;
  for (int i = 0; i < kPackets; i++) {
    ProcessVideoPayload(middle.data(), static_cast<int>(middle.size()), 0);
    if (LiveBlocks() > mostLive) mostLive = LiveBlocks();
  }
  EXPECT_LE(mostLive, DEPACKETIZER_MAX_FRAME_BYTES / 1000);
  EXPECT_GE(g_videoDepacketizer.malformedPayloads, 1u);
  Bytes last = VideoPacket(2, VIDEO_FLAG_END_OF_FRAME, payload);
  ProcessVideoPayload(last.data(), static_cast<int>(last.size()), 0);
  EXPECT_TRUE(TakeQueuedUnits().empty());
  FeedFrame(3, KeyFrame(0x41));
  EXPECT_EQ(1u, TakeQueuedUnits().size());
}

}  // namespace
