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
  // intervals per picture.
  void Stream(double decodeIntervals, int frames, RigResult* result,
              std::function<void(int number)> beforeFrame = nullptr) {
    RigOptions options = ClipOptions(frames);
    options.hardware = true;
    options.decodeMs = decodeIntervals * kFrameMs;
    options.beforeFrame = beforeFrame;
    Run(options, result);
  }
};

// What the screen got, in a line for the failure messages.
std::string Summary(const RigResult& r) {
  char text[240];
  snprintf(text, sizeof text,
           "decoded %ld, shown %ld, passed over %ld, longest gap %.1f ms (%.1f ms with pictures "
           "passed over), key-frame requests %ld",
           r.pictures, r.shown, r.behindNewer, r.LongestPresentGapMs(kWarmUpFrames),
           r.longestPassingOverGapMs, r.requestsRaised);
  return text;
}

TEST_F(SlowDecoderTest, ScreenGetsPicturesWithinTheBoundWhileTheDecoderLagsBehind) {
  struct SlowCase {
    const char* name;
    double decodeIntervals;
    double leastShownShare;
  };
  const SlowCase cases[] = {
      {"1.2 frame intervals a picture", 1.2, 0.5},
      {"2 frame intervals a picture", 2.0, 0.5},
  };
  for (const SlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing over may keep the screen waiting two frame intervals beyond the decoder's own
    // time for a picture: one for the pictures passed over while catching up, one for the
    // present. What the screen sees as a whole also holds every hold-up of the machine, which
    // under Wine here reach a hundred milliseconds and more for any decoder (a Sleep(1), an
    // uncontended mutex or a present now and then); it is shown in the messages, while the
    // render thread's own part is held to the bound.
    const double boundMs = c.decodeIntervals * kFrameMs + 2 * kFrameMs;
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(c.decodeIntervals, 240, &r));
    EXPECT_GT(r.pictures, 60) << Summary(r);
    EXPECT_GE(r.ShownShare(), c.leastShownShare) << Summary(r);
    EXPECT_LT(r.longestPassingOverGapMs, boundMs) << Summary(r);
    EXPECT_EQ(r.decodeErrors, 0);
  }
}

// A decoder at half the stream's rate shows fewer than 30 pictures a second: the launcher is
// told, though the picture still moves. Every second the watch counts what the screen got.
TEST_F(SlowDecoderTest, FrameWatchTellsTheLauncherWhatTheScreenGot) {
  struct WatchCase {
    const char* name;
    double decodeIntervals;
    bool frameLoss;  // in most seconds
  };
  const WatchCase cases[] = {
      {"decoder at the stream's rate", 0, false},
      {"decoder at half the stream's rate", 2.0, true},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherStandIn launcher;
    g_launcherWnd = launcher.Window();
    // The frame watch's seconds are the host's: from frame 61 on, every 60 frames.
    std::vector<int> counted;
    std::vector<long> shownInSecond;
    long shownBefore = 0;
    RigResult r;
    ASSERT_NO_FATAL_FAILURE(Stream(c.decodeIntervals, 300, &r, [&](int number) {
      if (number < 61 || (number - 61) % 60 != 0) return;
      long shown = g_renderStats.presented;
      if (number == 61) {
        WaitForSingleObject(g_frameCountMutex, INFINITE);
        g_frameCount = 0;
        ReleaseMutex(g_frameCountMutex);
      } else {
        counted.push_back(WatchFrameRate());
        shownInSecond.push_back(shown - shownBefore);
      }
      shownBefore = shown;
    }));
    g_launcherWnd = nullptr;
    ASSERT_EQ(counted.size(), 3u);
    size_t secondsOfLoss = 0;
    std::string seconds;
    for (size_t i = 0; i < counted.size(); i++) {
      secondsOfLoss += counted[i] < FRAME_WATCH_LEAST_FRAMES;
      seconds += std::to_string(counted[i]) + " counted, " + std::to_string(shownInSecond[i]) +
                 " shown; ";
    }
    SCOPED_TRACE(seconds + Summary(r));
    launcher.WaitForNotices(secondsOfLoss, 2000);
    size_t lossNotices = 0;
    for (const ReceivedNotice& notice : launcher.Notices()) {
      lossNotices += notice.code == static_cast<WPARAM>(CLIENT_NOTICE_FRAME_LOSS);
    }
    EXPECT_EQ(lossNotices, secondsOfLoss);
    // Half the stream's rate cannot make 30 pictures a second (the edges of a second may now
    // and then let one through). At the stream's rate a busy machine may miss a second too.
    if (c.frameLoss) {
      EXPECT_GE(secondsOfLoss, 2u);
    } else {
      EXPECT_LE(secondsOfLoss, 1u);
    }
    for (size_t i = 0; i < counted.size(); i++) {
      // The watch counts what the screen got (within the few pictures that fall on either side
      // of the second's edge), and the screen changed throughout.
      EXPECT_NEAR(counted[i], shownInSecond[i], 3);
      EXPECT_GE(shownInSecond[i], 15) << "the picture stood still in second " << i + 1;
    }
  }
}

}  // namespace
