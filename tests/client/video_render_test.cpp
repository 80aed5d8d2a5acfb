// The whole software video path under Wine's Direct3D 9: fixture clips submitted through the
// decoder table, taken and decoded by the render thread, and shown by the YUV presenter in a
// window on the X display, read back from the screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "frame_counters.h"
#include "frame_handover.h"
#include "kestrio_test_settings.h"
#include "log_file.h"
#include "log_fixture.h"
#include "render_harness.h"
#include "render_path.h"
#include "render_thread.h"
#include "video_decoder.h"
#include "video_decoder_open.h"
#include "video_units.h"
#include "yuv_presenter.h"

namespace {

class VideoRenderTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    ASSERT_TRUE(CreateDxVideoEvent());
    // The frame-statistics thread would have made it.
    if (g_frameCountMutex == nullptr) g_frameCountMutex = CreateMutexW(nullptr, FALSE, nullptr);
    WaitForSingleObject(g_frameCountMutex, INFINITE);
    g_frameCount = 0;
    g_totalFrameCount = 0;
    ReleaseMutex(g_frameCountMutex);
    ResetRenderPath();
  }
  void TearDown() override {
    EXPECT_TRUE(StopDxVideoThread(10000));
    CloseDxVideoDecoder();
    if (window_ != nullptr) DestroyWindow(window_);
    LogFileTest::TearDown();
  }

  void Open(const VideoClip& clip, int windowWidth, int windowHeight) {
    window_ = CreateVideoWindow(40, 40, windowWidth, windowHeight);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(InitDxVideoDecoRender(window_, 640, 360, clip.hevc ? 1 : 0), 0);
    ASSERT_EQ(StartDxVideoThread(), 0);
  }

  // Returns how many submits were refused.
  int Play(const VideoClip& clip, size_t first, size_t end) {
    return PlayClipUnits(clip, first, end, &frameNumber_, 300);
  }

  bool WaitForPictures(long pictures) {
    return PumpUntil([&] { return g_renderStats.pictures >= pictures; }, 10000);
  }

  long FrameCount() {
    WaitForSingleObject(g_frameCountMutex, INFINITE);
    long count = g_frameCount;
    ReleaseMutex(g_frameCountMutex);
    return count;
  }

  void ExpectBars(const char* when) {
    SCOPED_TRACE(when);
    ScreenPicture picture = GrabClientArea(window_);
    ASSERT_GT(picture.width, 0);
    std::vector<double> shares = BarColourShares(picture);
    static const char* const kBars[6] = {"red", "green", "yellow", "blue", "magenta", "cyan"};
    for (int bar = 0; bar < 6; bar++) {
      EXPECT_GE(shares[bar], 0.65) << kBars[bar] << " bar, pixel at its middle 0x" << std::hex
                                   << picture.At(picture.width * (2 * bar + 1) / 12,
                                                 picture.height / 3);
    }
  }

  HWND window_ = nullptr;
  uint32_t frameNumber_ = 0;
};

struct ClipCase {
  const char* name;
  const char* clip;
  int windowWidth, windowHeight;
};

class VideoClipTest : public VideoRenderTest, public testing::WithParamInterface<ClipCase> {};

TEST_P(VideoClipTest, EveryFrameIsDecodedAndTheBarsAreShown) {
  VideoClip clip = LoadFixtureClip(GetParam().clip);
  ASSERT_FALSE(clip.units.empty());
  Open(clip, GetParam().windowWidth, GetParam().windowHeight);
  EXPECT_EQ(Play(clip, 0, clip.units.size()), 0);
  const long n = static_cast<long>(clip.units.size());
  ASSERT_TRUE(WaitForPictures(n));
  EXPECT_EQ(FrameCount(), n);
  EXPECT_EQ(g_renderStats.passes, n);
  EXPECT_EQ(g_renderStats.pictures, n);
  EXPECT_EQ(g_renderStats.presented, n);
  EXPECT_EQ(g_renderStats.decodeErrors, 0);
  EXPECT_EQ(g_handOverStats.replaced, 0);
  ExpectBars("after the last frame");
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoClipTest,
    testing::Values(ClipCase{"H264", "testpattern_h264.264", 640, 360},
                    ClipCase{"Hevc", "testpattern_hevc.265", 640, 360},
                    // Stretched over a larger client area, aspect ratio not kept.
                    ClipCase{"H264Stretched", "testpattern_h264.264", 900, 420}),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST_F(VideoRenderTest, MinimisedWindowIsSkippedAndResizedWindowIsFilled) {
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  Open(clip, 640, 360);
  Play(clip, 0, 10);
  ASSERT_TRUE(WaitForPictures(10));
  EXPECT_EQ(g_renderStats.presented, 10);
  IDirect3DDevice9* device = g_yuvDevice;

  ShowWindow(window_, SW_MINIMIZE);
  ASSERT_TRUE(PumpUntil([&] {
    RECT client;
    return GetClientRect(window_, &client) && IsRectEmpty(&client);
  }, 5000));
  Play(clip, 10, 30);
  ASSERT_TRUE(WaitForPictures(30));
  EXPECT_EQ(g_renderStats.presented, 10) << "pictures presented into a minimised window";
  EXPECT_EQ(g_yuvDevice, device) << "the presenter was re-created for a minimised window";
  // A minimised window is no frame loss for the launcher to act on.
  EXPECT_EQ(FrameCount(), 30);

  ShowWindow(window_, SW_RESTORE);
  SetWindowPos(window_, nullptr, 40, 40, 800, 500, SWP_NOZORDER);
  ASSERT_TRUE(PumpUntil([&] {
    RECT client;
    return GetClientRect(window_, &client) && client.right == 800 && client.bottom == 500;
  }, 5000));
  // The first picture after the change notices it; the next ones fill the new client area.
  Play(clip, 30, 40);
  ASSERT_TRUE(WaitForPictures(40));
  EXPECT_EQ(g_renderStats.presented, 20);
  EXPECT_EQ(g_yuvPresentParams.BackBufferWidth, 800u);
  EXPECT_EQ(g_yuvPresentParams.BackBufferHeight, 500u);
  ExpectBars("after the resize");
}

// The frame watch counts what reaches the screen, not the frames taken: frames the decoder
// makes no picture of leave the screen as it was.
TEST_F(VideoRenderTest, FramesWithoutAPictureAreNotCountedAsShown) {
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  Open(clip, 640, 360);
  Play(clip, 0, 10);
  ASSERT_TRUE(WaitForPictures(10));
  EXPECT_EQ(FrameCount(), 10);
  // Bytes without a start code hold no unit the decoder could read.
  const std::vector<uint8_t> noise(1500, 0x5a);
  for (int i = 0; i < 20; i++) {
    TestUnit unit(++frameNumber_, false, noise.data(), noise.size());
    ASSERT_EQ(g_clientDecoderCallbacks.submit(unit.get()), 0);
    const uint32_t number = frameNumber_;
    ASSERT_TRUE(PumpUntil([number] { return g_renderStats.lastFrameDone == number; }, 5000));
  }
  EXPECT_EQ(g_renderStats.passes, 30);
  EXPECT_EQ(g_renderStats.pictures, 10);
  EXPECT_EQ(FrameCount(), 10) << "frames without a picture were counted as shown";
}

TEST_F(VideoRenderTest, RebuildLeavesOneRenderThreadThatStartsAtAKeyFrame) {
  _putenv(REBUILD_PAUSE_ENV_VAR "=0");
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  Open(clip, 640, 360);
  Play(clip, 0, 20);
  ASSERT_TRUE(WaitForPictures(20));
  HANDLE event = g_dxVideoEvent;
  DWORD oldThread = GetThreadId(g_dxVideoThread);

  RestartDxVideoDecoRender();  // as the lost-device handling asks for it, between passes
  Play(clip, 20, 21);          // this pass ends the old thread, which carries out the rebuild
  ASSERT_TRUE(PumpUntil([&] {
    HANDLE thread = g_dxVideoThread;
    return thread != nullptr && GetThreadId(thread) != oldThread;
  }, 10000));
  // The reopened decoder needs a key frame: the gate asks for one at the first frame and
  // again at every fifth frame it drops.
  EXPECT_EQ(Play(clip, 21, 60), 1 + (60 - 22) / IDR_WAIT_DROPS_BEFORE_REQUEST);
  EXPECT_EQ(Play(clip, 60, 120), 0);
  ASSERT_TRUE(WaitForPictures(20 + 1 + 60));
  EXPECT_EQ(g_dxVideoEvent, event) << "the event must outlive the render threads";
  EXPECT_EQ(g_renderStats.decodeErrors, 0);
  ExpectBars("after the rebuild");

  std::string log = CurrentLogContents();
  size_t starts = 0;
  for (size_t at = log.find("DxVideoRecoRenderProc start \r\n"); at != std::string::npos;
       at = log.find("DxVideoRecoRenderProc start \r\n", at + 1)) {
    starts++;
  }
  EXPECT_EQ(starts, 2u);
  EXPECT_NE(log.find("DxVideoRecoRenderProc exit(0) \r\n"), std::string::npos);
}

// A stop may come at any moment of a rebuild, also while the rebuild starts the new render
// thread: afterwards no render thread may run. Stops are spread over the rebuild's length,
// densest where it starts the new thread.
TEST_F(VideoRenderTest, StopDuringARebuildLeavesNoRenderThread) {
  _putenv(REBUILD_PAUSE_ENV_VAR "=0");
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  Open(clip, 320, 180);
  const ClipUnit& key = clip.units[0];
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  auto now = [] {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
  };
  // A key frame wakes the render thread for the pass after which it rebuilds.
  auto rebuild = [&] {
    RestartDxVideoDecoRender();
    TestUnit unit(++frameNumber_, true, clip.bytes.data() + key.offset, key.length);
    g_clientDecoderCallbacks.submit(unit.get());
  };

  // How long a rebuild takes until the new thread is published.
  HANDLE before = g_dxVideoThread;
  int64_t start = now();
  rebuild();
  ASSERT_TRUE(PumpUntil([&] { return g_dxVideoThread != nullptr && g_dxVideoThread != before; },
                        10000));
  const int64_t rebuildTicks = now() - start;

  const int kStops = 20;
  int stoppedWithoutThread = 0;
  for (int i = 0; i < kStops; i++) {
    SCOPED_TRACE("stop " + std::to_string(i));
    ASSERT_TRUE(PumpUntil([] { return LiveRenderThreads() <= 1; }, 5000));
    if (g_dxVideoThread == nullptr) {
      ASSERT_EQ(StartDxVideoThread(), 0);
    }
    ASSERT_TRUE(PumpUntil([] { return LiveRenderThreads() == 1; }, 5000));
    const int64_t delay = rebuildTicks / 2 + rebuildTicks * 7 * i / (10 * kStops);
    start = now();
    rebuild();
    while (now() - start < delay) {
    }
    StopDxVideoThread(5000);
    bool none = PumpUntil([] { return LiveRenderThreads() == 0; }, 5000);
    ASSERT_TRUE(none) << "a render thread runs after the stop, "
                      << (now() - start) * 1000 / frequency.QuadPart << " ms after the rebuild "
                      << "was asked for";
    if (g_dxVideoThread == nullptr) stoppedWithoutThread++;
  }
  EXPECT_EQ(stoppedWithoutThread, kStops);
  _putenv(REBUILD_PAUSE_ENV_VAR "=");
}

TEST_F(VideoRenderTest, SetUpFailuresReturnTheirCodes) {
  EXPECT_EQ(InitDxVideoDecoRender(nullptr, 640, 360, 0), VIDEO_SETUP_NO_WINDOW);
  EXPECT_NE(CurrentLogContents().find("InitDxVideoDecoRender hWnd is NULL\r\n"), std::string::npos);
  // A second start while the render thread runs starts no second thread.
  window_ = CreateVideoWindow(40, 40, 320, 180);
  ASSERT_EQ(InitDxVideoDecoRender(window_, 320, 180, 0), 0);
  ASSERT_EQ(StartDxVideoThread(), 0);
  HANDLE thread = g_dxVideoThread;
  EXPECT_EQ(StartDxVideoThread(), 0);
  EXPECT_EQ(g_dxVideoThread, thread);
}

}  // namespace
