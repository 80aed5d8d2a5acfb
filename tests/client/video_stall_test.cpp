// A renderer that stalls, against the real core: the 640 x 360 H.264 clip from a host on the
// loopback address at 60 frames per second through the core's bounded decode-unit queue into
// the decoder table and the render thread, with the render thread held up mid-stream.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "rig_fixture.h"

namespace {

const int kFrames = 180;
const int kStallAtFrame = 60;
const double kFrameMs = 1000.0 / 60;

class VideoStallTest : public VideoRigTest {
 protected:
  // Streams the clip with the render thread stalled for `stallMs` just before frame
  // `stallAt` is sent.
  void Stream(DWORD stallMs, RigResult* result, int stallAt = kStallAtFrame) {
    RigOptions options = ClipOptions(kFrames);
    options.beforeFrame = [stallMs, stallAt](int number) {
      if (number == stallAt) StallRenderThread(stallMs);
    };
    Run(options, result);
  }
};

// The latency of the pictures shown after the stall, against the normal one before it: empty
// when they are back to normal, else what was seen. Frames sent from the fourth frame interval
// after the stall on count (their median; a loaded machine may delay a single picture).
std::string LatencyNotBackToNormal(const RigResult& r, DWORD stallMs) {
  std::vector<double> before;
  for (int f = 20; f < kStallAtFrame - 1; f++) {
    if (r.shownMs[f] >= 0) before.push_back(r.shownMs[f] - r.sentMs[f]);
  }
  if (before.empty()) return "no picture shown before the stall";
  const double normal = Percentile(before, 0.5);
  const double stallEndMs = r.sentMs[kStallAtFrame - 1] + stallMs;
  std::vector<double> after;
  std::string text;
  for (int f = kStallAtFrame - 1; f < kFrames; f++) {
    double sinceStall = r.sentMs[f] - stallEndMs;
    if (sinceStall < 4 * kFrameMs || sinceStall > 24 * kFrameMs || r.shownMs[f] < 0) continue;
    after.push_back(r.shownMs[f] - r.sentMs[f]);
    text += std::to_string(f + 1) + ":" + std::to_string(static_cast<int>(after.back())) + " ";
  }
  if (after.size() < 5) return "hardly any picture shown after the stall: " + text;
  if (Percentile(after, 0.5) <= normal + 2 * kFrameMs) return "";
  return "normal " + std::to_string(normal) + " ms; frame:latency after the stall " + text;
}

TEST_F(VideoStallTest, StallWithinTheQueuesBoundLosesNothingAndCatchesUp) {
  // Catching up needs the machine to decode the frames that waited faster than they come;
  // when other work takes the processors that is not the client's doing, so the stream is
  // run again, up to three times, for the latency. What is lost or asked for is checked on
  // every run.
  const DWORD kStallMs = 150;
  std::string notBack;
  for (int run = 0; run < 3; run++) {
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(kStallMs, &r));
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.replaced, 0);
    EXPECT_EQ(r.requestsRaised, 0) << "a key frame was asked for";
    EXPECT_EQ(r.requestsAnswered, 0);
    // Every frame sent was taken and decoded, none lost; the submit waited for the renderer.
    EXPECT_EQ(r.passes, kFrames);
    EXPECT_EQ(r.pictures, kFrames);
    EXPECT_EQ(r.decodeErrors, 0);
    EXPECT_GT(r.submitsWaited, 0);
    EXPECT_GT(r.behindNewer, 0) << "the frames that waited were all shown, one by one";
    if (HasFailure()) return;
    // Once the stall is over, the frames that waited are decoded and the newest shown, and
    // within a few frames the latency is back.
    notBack = LatencyNotBackToNormal(r, kStallMs);
    if (notBack.empty()) return;
    printf("run %d: latency not back to normal: %s\n", run + 1, notBack.c_str());
  }
  ADD_FAILURE() << notBack;
}

TEST_F(VideoStallTest, StallPastTheQueuesBoundAsksForExactlyOneKeyFrame) {
  // 15 units of the decode-unit queue last 250 ms at 60 frames per second.
  RigResult r;
  ASSERT_NO_FATAL_FAILURE(Stream(400, &r));
  std::string log;
  for (const std::string& line : r.coreLog) log += line;
  for (double held : r.stallsHeldMs) log += "stall held " + std::to_string(held) + " ms\n";
  EXPECT_EQ(r.requestsRaised, 1) << log;
  EXPECT_EQ(r.requestsAnswered, 1);
  EXPECT_EQ(r.refused, 0) << "the client refused a frame after the overflow";
  EXPECT_EQ(r.replaced, 0);
  EXPECT_EQ(r.decodeErrors, 0);
  // The picture goes on after the key frame that answered the request.
  int shownAfterStall = 0;
  for (int f = kStallAtFrame + 40; f < kFrames; f++) shownAfterStall += r.shownMs[f] >= 0;
  EXPECT_GT(shownAfterStall, 0);
}

// A render thread that is slow to take the first frame (a slow opening of the decoder) holds
// the stream up the same way: past the queue's bound, at most one key frame is asked for before
// the first picture.
TEST_F(VideoStallTest, SlowFirstPictureAsksForAtMostOneKeyFrame) {
  RigResult r;
  ASSERT_NO_FATAL_FAILURE(Stream(400, &r, 1));
  EXPECT_LE(r.requestsBeforeFirstPicture, 1);
  EXPECT_EQ(r.refused, 0);
  EXPECT_GE(r.firstPictureMs, 400);
  EXPECT_GT(r.shown, 0);
}

}  // namespace
