// A renderer that stalls, against the real core: the 640 x 360 H.264 clip from a host on the
// loopback address at 60 frames per second through the core's bounded decode-unit queue into
// the decoder table and the render thread, with the render thread held up mid-stream.
//
// The core asks for a key frame when its queue overflows, whatever held the render path up. Under
// Wine the render path is also held up by Direct3D: one of the first presents on the render
// thread takes about 300 ms, and on a loaded machine a present takes up to a few hundred
// milliseconds now and then; either overflows the queue (15 units, 250 ms) on its own, or with
// what a stall left waiting. The tests therefore measure the hold the stall really gave the
// render path and count the requests raised while it lasted; every request of every run must
// have its cause in the core's log, and a queue overflow its lag in the render path.
#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "depacketizer.h"
#include "render_thread.h"
#include "rig_fixture.h"

namespace {

const int kFrames = 180;
const int kStallAtFrame = 60;
const double kFrameMs = 1000.0 / 60;
// What the catch-up is judged over: the frames sent up to this many frame intervals after the
// render path moved again.
const int kCatchUpFrames = 24;
// Frames behind the render path's last finished one when the queue overflows: the render
// thread's own frame, the one waiting in the hand-over, the one the core's decoder thread holds
// while its submit waits, the queue's bound, and the one that finds the queue full.
const int kBehindAtFirstOverflow = DECODE_UNIT_QUEUE_BOUND + 4;
// After the overflow the queue starts again, empty, at the key frame that answers the request.
const int kBehindAtSecondOverflow = kBehindAtFirstOverflow + 1 + DECODE_UNIT_QUEUE_BOUND;
// The frames the core may take later than the host sent them, on a loaded machine.
const int kArrivalSlack = 2;

// What a stall really did to the render path: from the stall's start until the render thread
// showed a picture again after it (the present of the picture it held is Wine's and lengthens
// the hold), and the frames gathered behind its last finished frame by then.
struct Hold {
  double fromMs = 0, toMs = 0;
  int frame = 0;  // the first frame sent after the stall began
  int behind = 0;
  std::string text;
};

Hold HoldOf(const RigResult& r) {
  Hold hold;
  if (r.stalls.empty()) {
    hold.text = "no stall took hold";
    return hold;
  }
  const RigStall& stall = r.stalls.front();
  hold.fromMs = stall.fromMs;
  const double releasedMs = stall.fromMs + stall.heldMs;
  hold.toMs = releasedMs;
  double firstShownAfter = -1;
  for (double shown : r.shownMs) {
    if (shown >= releasedMs && (firstShownAfter < 0 || shown < firstShownAfter)) {
      firstShownAfter = shown;
    }
  }
  if (firstShownAfter > hold.toMs) hold.toMs = firstShownAfter;
  int sent = 0;
  for (double at : r.sentMs) sent += at >= 0 && at <= hold.toMs;
  while (hold.frame < static_cast<int>(r.sentMs.size()) && r.sentMs[hold.frame] < hold.fromMs) {
    hold.frame++;
  }
  hold.frame++;
  hold.behind = sent - static_cast<int>(stall.doneAtStart);
  char text[200];
  snprintf(text, sizeof text,
           "stall held %.1f ms from %.1f ms, the render path %.1f ms up to its next picture; "
           "%d frames behind frame %u by then",
           stall.heldMs, stall.fromMs, hold.toMs - hold.fromMs, hold.behind, stall.doneAtStart);
  hold.text = text;
  return hold;
}

long CountWithin(const std::vector<double>& times, double fromMs, double toMs) {
  long count = 0;
  for (double at : times) count += at >= fromMs && at <= toMs;
  return count;
}

long RaisedWithin(const RigResult& r, double fromMs, double toMs) {
  long count = 0;
  for (const RigRequest& request : r.raisedRequests) {
    count += request.atMs >= fromMs && request.atMs <= toMs;
  }
  return count;
}

std::string RequestText(const RigRequest& request) {
  return "request at " + std::to_string(static_cast<int>(request.atMs)) + " ms (" +
         (request.cause != nullptr ? request.cause : "no cause") + "), the render path " +
         std::to_string(request.behind) + " frames behind; ";
}

// The key-frame requests, each with its cause and the render path's lag when it was raised,
// and the core's log.
std::string Requests(const RigResult& r) {
  std::string text;
  for (const RigRequest& request : r.raisedRequests) text += RequestText(request);
  text += "\n";
  for (const std::string& line : r.coreLog) text += line;
  return text;
}

// The core asks for a key frame of its own only for a cause its log shows; a queue overflow
// shows in the render path's lag too (the queue's units and the one that found it full were
// not yet done). The client's refusals are no cause: the submit that waits asks for nothing
// while the render path holds it up.
void ExpectEveryRequestHasItsCause(const RigResult& r) {
  std::string uncaused;
  for (const RigRequest& request : r.raisedRequests) {
    if (request.cause == nullptr ||
        (request.cause == kQueueOverflowLine && request.behind <= DECODE_UNIT_QUEUE_BOUND)) {
      uncaused += RequestText(request);
    }
  }
  EXPECT_EQ(uncaused, "") << "key frames asked for without their cause\n" << Requests(r);
}

// The queue overflows raised from `fromMs` to `toMs`, with the render path's lag: empty when
// none was.
std::string OverflowsWithin(const RigResult& r, double fromMs, double toMs) {
  std::string text;
  for (const RigRequest& request : r.raisedRequests) {
    if (request.cause == kQueueOverflowLine && request.atMs >= fromMs && request.atMs <= toMs) {
      text += RequestText(request);
    }
  }
  return text;
}

// The requests a hold past one bound and short of two raises: the overflow's, and one for each
// CONSECUTIVE_DROP_LIMIT drops counted from the overflow on (its own drop the first) while the
// core waits for the key frame that answers it. The frames dropped so are those the host sent
// before it saw the request and the core took after the overflow; a loaded machine's receive
// thread may take several in a burst. They are the frames never handed over just before that
// key frame, less the queue's units the overflow freed.
long RequestsOfOneOverflow(const RigResult& r, const Hold& hold, std::string* text) {
  double answeredMs = -1;
  for (double at : r.requestsAnsweredMs) {
    if (at >= hold.fromMs) {
      answeredMs = at;
      break;
    }
  }
  size_t key = 0;
  while (key < r.sentMs.size() && (r.sentMs[key] < 0 || r.sentMs[key] < answeredMs)) key++;
  if (answeredMs < 0 || key >= r.sentMs.size()) {
    *text = "the host never answered a request during the stall";
    return 1;
  }
  int notHandedOver = 0;
  for (size_t f = key; f-- > 0 && !r.handedOverFrames[f];) notHandedOver++;
  const int drops = notHandedOver - DECODE_UNIT_QUEUE_BOUND;
  *text = std::to_string(drops) + " frames dropped from the overflow to the key frame " +
          std::to_string(key + 1) + "\n";
  return 1 + (drops > 0 ? drops / CONSECUTIVE_DROP_LIMIT : 0);
}

// Whether every frame sent from the stall until the catch-up is judged reached the client.
bool EveryFrameHandedOverThroughTheCatchUp(const RigResult& r, const Hold& hold) {
  for (size_t f = hold.frame - 1; f < r.handedOverFrames.size(); f++) {
    if (r.sentMs[f] > hold.toMs + kCatchUpFrames * kFrameMs) break;
    if (!r.handedOverFrames[f]) return false;
  }
  return true;
}

// Whether the latency of the pictures shown after the stall is back to the normal one before
// it, with what was seen in `text`. Frames sent from the fourth frame interval after the render
// path moved again on count (their median; a loaded machine may delay a single picture). A
// render path that did not catch up would keep the stall's backlog, a frame interval more for
// each frame behind; back is within half of that, so that only a hold-up of the machine long
// enough to come near overflowing the queue again could keep the median from it.
bool LatencyBackToNormal(const RigResult& r, const Hold& hold, std::string* text) {
  std::vector<double> before;
  for (int f = 20; f < hold.frame - 1; f++) {
    if (r.shownMs[f] >= 0) before.push_back(r.shownMs[f] - r.sentMs[f]);
  }
  if (before.empty()) {
    *text = "no picture shown before the stall";
    return false;
  }
  const double normal = Percentile(before, 0.5);
  std::vector<double> after;
  std::string latencies;
  for (int f = hold.frame - 1; f < kFrames; f++) {
    double sinceStall = r.sentMs[f] - hold.toMs;
    if (sinceStall < 4 * kFrameMs || sinceStall > kCatchUpFrames * kFrameMs || r.shownMs[f] < 0) {
      continue;
    }
    after.push_back(r.shownMs[f] - r.sentMs[f]);
    latencies += std::to_string(f + 1) + ":" + std::to_string(static_cast<int>(after.back())) + " ";
  }
  char figures[120];
  const double boundMs = normal + hold.behind * kFrameMs / 2;
  snprintf(figures, sizeof figures,
           "latency normal %.1f ms, after the stall %.1f ms (bound %.1f ms); ", normal,
           Percentile(after, 0.5), boundMs);
  *text = figures + ("frame:latency after the stall " + latencies);
  if (after.size() < 5) {
    *text = "hardly any picture shown after the stall: " + *text;
    return false;
  }
  return Percentile(after, 0.5) <= boundMs;
}

// While pictures are passed over, the screen gets one at least every catch-up interval beyond
// one picture's own way to it. The render thread passes a picture over only while the screen's
// last picture is younger than the interval, and only for a frame already handed over: so from
// the screen's last picture to the core's submit of the frame of the next one shown (the
// earliest the render thread could take it) is less than the interval. The rest of the screen's
// wait is that frame's hand-over, decode and present, which Wine may hold up as long as it
// likes. The bound, two frame intervals, leaves one frame interval for a render thread the
// machine held between its present and its clock; a render thread that passed every waiting
// picture over would leave the screen without one for the whole catch-up.
void ExpectPassingOverWithinItsBound(const RigResult& r, int run) {
  const double boundMs = 2 * kFrameMs;
  double longestMs = -1e9, gapMs = 0, lastShownMs = -1;
  int frame = 0;  // of the longest; 0: no picture shown after pictures passed over
  std::string overBound;
  bool passedOver = false;
  for (size_t f = 0; f < r.shownMs.size(); f++) {
    if (r.shownMs[f] < 0) {
      passedOver = passedOver || (r.handedOverFrames[f] && lastShownMs >= 0);
      continue;
    }
    const double waitMs = r.submittedMs[f] - lastShownMs;
    if (passedOver && waitMs >= boundMs) {
      overBound += "frame " + std::to_string(f + 1) + ": " +
                   std::to_string(static_cast<int>(waitMs)) + " ms; ";
    }
    if (passedOver && waitMs > longestMs) {
      longestMs = waitMs;
      gapMs = r.shownMs[f] - lastShownMs;
      frame = static_cast<int>(f) + 1;
    }
    lastShownMs = r.shownMs[f];
    passedOver = false;
  }
  char text[300];
  if (frame == 0) {
    snprintf(text, sizeof text, "%ld pictures passed over, none before a picture shown",
             r.behindNewer);
  } else {
    snprintf(text, sizeof text,
             "%ld pictures passed over; across them, the longest time from a picture shown to "
             "the submit of the next one shown %.1f ms (frame %d; the screen's gap %.1f ms, the "
             "render thread's own up to its decision %.1f ms)",
             r.behindNewer, longestMs, frame, gapMs, r.longestPassingOverGapMs);
  }
  printf("run %d: %s\n", run + 1, text);
  EXPECT_EQ(overBound, "") << "the screen went without a picture while pictures were passed "
                              "over, two frame intervals past its last one: " << text;
}

// Whether the stall held the render path up past one queue bound and short of two, the case the
// request tests judge; else `why` says what it got instead (a run to be tried again).
bool HeldPastOneBoundShortOfTwo(const Hold& hold, int run, std::string* why) {
  if (hold.behind >= kBehindAtFirstOverflow + kArrivalSlack &&
      hold.behind <= kBehindAtSecondOverflow - kArrivalSlack) {
    return true;
  }
  *why = "the render path was not held past one bound and short of two: " + hold.text;
  printf("run %d: run again, the render path was not held past one bound and short of two\n",
         run + 1);
  return false;
}

class VideoStallTest : public VideoRigTest {
 protected:
  // Streams the clip with the render thread stalled for `stallMs` just before frame
  // `stallAt` is sent, or a later one once the render thread has caught up with the stream (on
  // a loaded machine Wine's presents may keep it behind for a while); with `decodeMs`, through
  // DXVA2 with the fake decoder taking that long for each picture.
  void Stream(DWORD stallMs, RigResult* result, int stallAt = kStallAtFrame,
              double decodeMs = 0) {
    RigOptions options = ClipOptions(kFrames);
    options.hardware = decodeMs > 0;
    options.decodeMs = decodeMs;
    auto stalled = std::make_shared<bool>(false);
    options.beforeFrame = [stallMs, stallAt, stalled](int number) {
      if (*stalled || number < stallAt) return;
      const int behind = number - 1 - static_cast<int>(g_renderStats.lastFrameDone);
      if (behind > 2 && number < stallAt + 30) return;
      *stalled = true;
      StallRenderThread(stallMs);
    };
    Run(options, result);
  }
};

TEST_F(VideoStallTest, StallWithinTheQueuesBoundLosesNothingAndCatchesUp) {
  // What the client refuses, replaces or asks for, the cause of every key-frame request and the
  // screen's waits while pictures are passed over are judged on every run. That nothing is lost
  // from the stall on and the latency is back within a few frames can be judged only on a run
  // whose render path no queue overflow shows held past the queue's bound from the stall
  // through the catch-up (the stall lengthened by Wine, or a present Wine held up after it): such
  // a run, its overflows and the render path's lag printed, is run again, up to three times.
  const DWORD kStallMs = 150;
  // An overflow flushes the frames of the queue's bound before it, which may be the catch-up's.
  const double kCatchUpFlushedUntil = (kCatchUpFrames + kBehindAtFirstOverflow) * kFrameMs;
  std::string heldPastTheBound;
  for (int run = 0; run < 3; run++) {
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(kStallMs, &r));
    const Hold hold = HoldOf(r);
    SCOPED_TRACE(hold.text);
    printf("run %d: %s\n", run + 1, hold.text.c_str());
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.replaced, 0);
    EXPECT_EQ(r.decodeErrors, 0);
    EXPECT_GT(r.submitsWaited, 0) << "the submit did not wait for the renderer";
    EXPECT_EQ(r.passes, r.handedOver) << "frames handed over were not taken";
    EXPECT_EQ(r.pictures, r.passes) << "frames taken gave no picture";
    ExpectEveryRequestHasItsCause(r);
    ExpectPassingOverWithinItsBound(r, run);
    if (hold.behind <= kBehindAtFirstOverflow - kArrivalSlack) {
      EXPECT_EQ(RaisedWithin(r, hold.fromMs, hold.toMs), 0)
          << "a key frame was asked for within the queue's bound\n" << Requests(r);
    }
    if (HasFailure()) return;

    heldPastTheBound = OverflowsWithin(r, hold.fromMs, hold.toMs + kCatchUpFlushedUntil);
    if (!heldPastTheBound.empty()) {
      printf("run %d: run again, the render path was held past the queue's bound: %s\n",
             run + 1, heldPastTheBound.c_str());
      continue;
    }
    // Every frame sent from the stall on was taken in, and so decoded.
    EXPECT_TRUE(EveryFrameHandedOverThroughTheCatchUp(r, hold))
        << "frames lost without a queue overflow\n" << Requests(r);
    // Once the stall is over, the frames that waited are decoded and the newest shown, and
    // within a few frames the latency is back. A machine fast enough to show every frame that
    // waited gives the passing over nothing to do.
    if (r.behindNewer == 0) printf("run %d: no picture was passed over\n", run + 1);
    std::string latency;
    const bool backToNormal = LatencyBackToNormal(r, hold, &latency);
    printf("run %d: %s\n", run + 1, latency.c_str());
    EXPECT_TRUE(backToNormal) << "the latency was not back after the stall: " << latency;
    return;
  }
  ADD_FAILURE() << "every run's render path was held past the queue's bound: "
                << heldPastTheBound;
}

TEST_F(VideoStallTest, StallPastTheQueuesBoundAsksForExactlyOneKeyFrame) {
  // 15 units of the decode-unit queue last 250 ms at 60 frames per second: a stall of 400 ms
  // overflows it once, and would overflow it again only past about 580 ms. A stall that Wine
  // lengthened that far is another case; the stream is run again, up to three times. The
  // decoder takes 8 ms a picture (a large stream on a modest processor), so that the frames
  // that waited take many frame intervals to decode (about 120 ms here): passing them over must
  // stop for a picture every catch-up interval, where a render thread that passed them all over
  // would leave the screen without one for the whole catch-up.
  const double kDecodeMs = 8;
  std::string notShown;
  for (int run = 0; run < 3; run++) {
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(400, &r, kStallAtFrame, kDecodeMs));
    const Hold hold = HoldOf(r);
    SCOPED_TRACE(hold.text);
    printf("run %d: %s\n", run + 1, hold.text.c_str());
    EXPECT_EQ(r.refused, 0) << "the client refused a frame after the overflow";
    EXPECT_EQ(r.replaced, 0);
    EXPECT_EQ(r.decodeErrors, 0);
    EXPECT_GT(r.behindNewer, 0) << "the frames that waited were all shown, one by one";
    ExpectEveryRequestHasItsCause(r);
    ExpectPassingOverWithinItsBound(r, run);
    if (!HeldPastOneBoundShortOfTwo(hold, run, &notShown)) continue;
    std::string drops;
    const long requests = RequestsOfOneOverflow(r, hold, &drops);
    const std::string outside = drops + Requests(r);
    EXPECT_EQ(RaisedWithin(r, hold.fromMs, hold.toMs), requests) << outside;
    // The host sees one at its next frame, which may come a little after the render path moved;
    // requests raised close together are one for it.
    const long answered = CountWithin(r.requestsAnsweredMs, hold.fromMs, hold.toMs + 3 * kFrameMs);
    EXPECT_GE(answered, 1) << outside;
    EXPECT_LE(answered, requests) << outside;
    // The picture goes on after the key frame that answered the request.
    int shownAfterStall = 0;
    for (int f = hold.frame + 40; f < kFrames; f++) shownAfterStall += r.shownMs[f] >= 0;
    EXPECT_GT(shownAfterStall, 0);
    return;
  }
  ADD_FAILURE() << notShown;
}

// A render thread that is slow to take the first frame (a slow opening of the decoder) holds
// the stream up the same way: past the queue's bound, one key frame is asked for before the
// first picture (and one more only for frames the core took in a burst meanwhile).
TEST_F(VideoStallTest, SlowFirstPictureAsksForOneKeyFrame) {
  std::string notShown;
  for (int run = 0; run < 3; run++) {
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(400, &r, 1));
    const Hold hold = HoldOf(r);
    SCOPED_TRACE(hold.text);
    printf("run %d: %s\n", run + 1, hold.text.c_str());
    EXPECT_EQ(r.refused, 0);
    EXPECT_GE(r.firstPictureMs, 400);
    EXPECT_GT(r.shown, 0);
    ExpectEveryRequestHasItsCause(r);
    if (!HeldPastOneBoundShortOfTwo(hold, run, &notShown)) continue;
    std::string drops;
    const long requests = RequestsOfOneOverflow(r, hold, &drops);
    EXPECT_EQ(r.requestsBeforeFirstPicture, requests) << drops << Requests(r);
    return;
  }
  ADD_FAILURE() << notShown;
}

}  // namespace
