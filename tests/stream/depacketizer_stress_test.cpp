// The decoder side asks for key frames while the receive side gathers fragments: a decoder
// thread that takes and checks units and refuses some, and a third thread that keeps refusing,
// race against a receive loop. Every unit that comes out must hold exactly its own frame's
// bytes, and every block must be freed exactly once.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "depacketizer.h"
#include "depacketizer_harness.h"

namespace {

const uint32_t kFrames = 12000;
const uint32_t kKeyInterval = 8;

bool IsKey(uint32_t frame) { return frame % kKeyInterval == 1; }

// Each frame's bytes are its own, so a fragment of another frame shows.
Bytes FrameBytes(uint32_t frame) {
  Bytes bytes = IsKey(frame) ? KeyFrame(static_cast<uint8_t>(frame)) : PredictedFrame(static_cast<uint8_t>(frame));
  for (int i = 0; i < 200; i++) bytes.push_back(static_cast<uint8_t>((frame * 7 + i) | 1));
  return bytes;
}

TEST_F(DepacketizerTest, DecoderRefusalsRaceTheReceiveSideSafely) {
  std::atomic<bool> receiving(true);
  std::atomic<int> handedOn(0);
  std::atomic<int> wrongUnits(0);
  std::atomic<int> refusals(0);

  std::thread decoder([&] {
    void* data = nullptr;
    while (BlockingQueueWait(&g_decodeUnitQueue, &data) == BLOCKING_QUEUE_OK) {
      DecodeUnit* unit = static_cast<DecodeUnit*>(data);
      UnitCopy copy = CopyUnit(unit);
      if (copy.Joined() != FrameBytes(copy.frameNumber) ||
          copy.totalLength != copy.Joined().size() ||
          copy.frameType != (IsKey(copy.frameNumber) ? 1u : 0u)) {
        wrongUnits++;
      }
      FreeDecodeUnit(unit);
      if (++handedOn % 3 == 0) {
        RequestKeyFrameForDecoder();
        refusals++;
      }
    }
  });
  std::thread refuser([&] {
    while (receiving) {
      RequestKeyFrameForDecoder();
      refusals++;
      Sleep(1);
    }
  });

  for (uint32_t frame = 1; frame <= kFrames; frame++) {
    FeedFrame(frame, FrameBytes(frame), 40);
  }
  receiving = false;
  refuser.join();
  ShutdownDecodeUnitQueue();
  decoder.join();

  printf("[          ] %d of %u frames handed on, %d refusals, %d dropped\n", handedOn.load(),
         kFrames, refusals.load(), DroppedFrameCount());
  EXPECT_EQ(0, wrongUnits.load());
  EXPECT_GT(handedOn.load(), 0);
  EXPECT_GT(DroppedFrameCount(), 0);
  EXPECT_EQ(0, BadReleases());
}

}  // namespace
