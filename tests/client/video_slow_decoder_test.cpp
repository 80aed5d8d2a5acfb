// A decoder as slow as the stream, against the real core: the 640 x 360 H.264 clip from a host
// on the loopback address at 60 frames per second through the core's bounded decode-unit queue
// into the render thread, with the fake DXVA2 decoder taking longer than a frame interval for
// each picture. Such a decoder always finds the next frame waiting; the screen must still get
// its pictures, and the frame watch must count what the screen got.
#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "connection.h"
#include "frame_counters.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "render_thread.h"
#include "rig_fixture.h"
#include "statistics/frame_static.h"

namespace {

const double kFrameMs = 1000.0 / 60;
// The presenter's first pictures set up its device's drawing; they are left out of the gaps.
const int kWarmUpFrames = 30;

class SlowDecoderTest : public VideoRigTest {
 protected:
  void TearDown() override {
    g_launcherWnd = nullptr;
    VideoRigTest::TearDown();
  }

  // Streams `frames` frames through DXVA2 with the fake decoder taking `decodeIntervals` frame
  // intervals per picture, and the render thread held `holdIntervals` frame intervals after
  // each picture shown.
  void Stream(double decodeIntervals, double holdIntervals, int frames, RigResult* result,
              std::function<void(int number)> beforeFrame = nullptr) {
    RigOptions options = ClipOptions(frames);
    options.hardware = true;
    options.decodeMs = decodeIntervals * kFrameMs;
    options.holdAfterShownMs = holdIntervals * kFrameMs;
    options.beforeFrame = beforeFrame;
    Run(options, result);
  }
};

// What the screen got, in a line for the failure messages.
std::string Summary(const RigResult& r) {
  char text[240];
  snprintf(text, sizeof text,
           "decoded %ld, shown %ld, passed over %ld, longest gap %.1f ms, key-frame requests %ld",
           r.pictures, r.shown, r.behindNewer, r.LongestPresentGapMs(kWarmUpFrames),
           r.requestsRaised);
  return text;
}

// A decoder slower than the catch-up interval never finds the screen's last picture younger than
// that interval, so it never passes a picture over: the screen gets every picture it decodes,
// however long the machine holds either up.
TEST_F(SlowDecoderTest, ScreenGetsEveryPictureWhileTheDecoderLagsBehind) {
  struct SlowCase {
    const char* name;
    double decodeIntervals;
  };
  const SlowCase cases[] = {
      {"1.2 frame intervals a picture", 1.2},
      {"2 frame intervals a picture", 2.0},
  };
  for (const SlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.decodeIntervals * kFrameMs, CATCH_UP_PRESENT_INTERVAL_MS);
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(c.decodeIntervals, 0, 240, &r));
    // A render path that stopped shows a handful; these decoders make 120 to 200 in the run.
    EXPECT_GT(r.pictures, 20) << Summary(r);
    EXPECT_EQ(r.behindNewer, 0) << Summary(r);
    EXPECT_EQ(r.shown, r.pictures) << Summary(r);
    EXPECT_EQ(r.decodeErrors, 0);
  }
}

// Every second the watch counts what the screen got, and the launcher is told of each second
// with fewer than FRAME_WATCH_LEAST_FRAMES. Each case holds the screen far on one side of that:
// at the stream's rate, 60 a second; with a decoder at a third of it, or a present that takes
// three frame intervals, at most 20. In the last case the decoder is fast and the pictures
// decoded while the present holds the render thread are passed over: a watch that counted what
// was decoded would count them too, about 40 a second where the machine keeps the stream's
// rate, and see no loss.
TEST_F(SlowDecoderTest, FrameWatchTellsTheLauncherWhatTheScreenGot) {
  struct WatchCase {
    const char* name;
    double decodeIntervals;
    double holdIntervals;  // the render thread held after each picture shown
    bool frameLoss;
  };
  const WatchCase cases[] = {
      {"decoder at the stream's rate", 0, 0, false},
      {"decoder at a third of the stream's rate", 3.0, 0, true},
      // 3 ms a picture: long enough for the core to hand the next frame over meanwhile, and
      // short enough to pass the waiting ones over well within the catch-up interval.
      {"present of three frame intervals, the pictures decoded meanwhile passed over", 0.18, 3.0,
       true},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherStandIn launcher;
    g_launcherWnd = launcher.Window();
    // The frame watch's seconds are the host's: from frame 61 on, every 60 frames. The screen's
    // and the decoder's counts are taken under the counters' mutex with the watch's, so that the
    // only picture between them is one counted whose present has not yet returned.
    struct Second {
      double startMs = 0, lengthMs = 0;
      int counted = 0;
      long shown = 0, decoded = 0;
    };
    std::vector<Second> seconds;
    Second open;
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(c.decodeIntervals, c.holdIntervals, 300, &r, [&](int number) {
      if (number < 61 || (number - 61) % 60 != 0) return;
      WaitForSingleObject(g_frameCountMutex, INFINITE);
      const double now = RigNowMs();
      const long shown = g_renderStats.presented, decoded = g_renderStats.pictures;
      if (number == 61) {
        g_frameCount = 0;
      } else {
        open.counted = WatchFrameRate();
        open.lengthMs = now - open.startMs;
        open.shown = shown - open.shown;
        open.decoded = decoded - open.decoded;
        seconds.push_back(open);
      }
      ReleaseMutex(g_frameCountMutex);
      open.startMs = now;
      open.shown = shown;
      open.decoded = decoded;
    }));
    g_launcherWnd = nullptr;
    ASSERT_EQ(seconds.size(), 3u);
    size_t secondsOfLoss = 0;
    std::string text;
    for (const Second& s : seconds) {
      secondsOfLoss += s.counted < FRAME_WATCH_LEAST_FRAMES;
      char line[160];
      snprintf(line, sizeof line, "%.0f ms: %d counted, %ld shown, %ld decoded; ", s.lengthMs,
               s.counted, s.shown, s.decoded);
      text += line;
    }
    SCOPED_TRACE(text + Summary(r));
    launcher.WaitForNotices(secondsOfLoss, 2000);
    size_t lossNotices = 0;
    for (const ReceivedNotice& notice : launcher.Notices()) {
      lossNotices += notice.code == static_cast<WPARAM>(CLIENT_NOTICE_FRAME_LOSS);
    }
    EXPECT_EQ(lossNotices, secondsOfLoss);

    size_t judged = 0, passedOverInNumbers = 0, atTheRate = 0;
    for (size_t i = 0; i < seconds.size(); i++) {
      const Second& s = seconds[i];
      SCOPED_TRACE("second " + std::to_string(i + 1));
      EXPECT_NEAR(s.counted, s.shown, 1) << "the watch did not count what the screen got";
      // A render path that stopped leaves the screen with nothing.
      EXPECT_GE(s.shown, 3) << "the picture stood still";
      atTheRate += s.shown > FRAME_WATCH_LEAST_FRAMES + 1;
      if (!c.frameLoss) continue;
      // A third of the rate, or a present of three frame intervals, gives at most one picture
      // every three frame intervals. A host that fell behind lengthens its second, so a
      // second is judged only while that cannot reach FRAME_WATCH_LEAST_FRAMES.
      const double most = s.lengthMs / (3 * kFrameMs) + 1;
      if (most + 1 >= FRAME_WATCH_LEAST_FRAMES) continue;
      judged++;
      EXPECT_LT(s.counted, FRAME_WATCH_LEAST_FRAMES) << "no frame loss counted";
      // Far more than the one picture either way that the comparison with the watch allows.
      passedOverInNumbers += s.decoded - s.shown >= 5;
    }
    if (c.frameLoss) {
      EXPECT_GE(judged, 1u) << "every second of the host ran long";
    } else {
      // The machine's presents may take a second below the rate now and then, never all.
      EXPECT_GE(atTheRate, 1u) << "the screen never got the stream's rate";
    }
    if (c.holdIntervals > 0) {
      EXPECT_GE(passedOverInNumbers, 1u) << "hardly any picture passed over in a second of loss";
    }
  }
}

}  // namespace
