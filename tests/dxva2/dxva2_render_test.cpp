// The hardware path end to end in one program under Wine, with the fake decoder service in
// place of the driver's: fixture clips through the decoder table, FFmpeg's DXVA2 hardware
// acceleration into the fake's surfaces, and the module's presentation into a window on the X
// display, read back from the screen.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "dxva2_platform.h"
#include "dxva2_test_support.h"
#include "fake_decoder_service.h"
#include "frame_counters.h"
#include "frame_handover.h"
#include "hardware_probe.h"
#include "kestrio_test_settings.h"
#include "log_file.h"
#include "log_fixture.h"
#include "platform_doubles.h"
#include "render_harness.h"
#include "render_path.h"
#include "render_thread.h"
#include "video_decoder.h"
#include "video_decoder_hardware.h"
#include "video_decoder_open.h"
#include "video_units.h"

namespace {

// The present seam: answers "device lost" once, for the present after `g_lostAfter` more.
LONG volatile g_presentsUntilLost = -1;
HRESULT PresentLosingTheDeviceOnce(IDirect3DDevice9* device) {
  if (InterlockedDecrement(&g_presentsUntilLost) == 0) return D3DERR_DEVICELOST;
  return kDefaultDxva2Platform.present(device);
}

std::wstring WindowTitle(HWND window) {
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  return title;
}

class HardwareRenderTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    ASSERT_TRUE(CreateDxVideoEvent());
    if (g_frameCountMutex == nullptr) g_frameCountMutex = CreateMutexW(nullptr, FALSE, nullptr);
    ResetRenderPath();
    // The real platform but for the decoder service: every device and surface the fake sees is
    // checked to be gone at the end, and devices hold their Direct3D object.
    UseFakeDecoderService(DefaultFakeScript());
    ClearFakeDxva2Record();
    g_hwDecode = 1;
  }
  void TearDown() override {
    EXPECT_TRUE(StopDxVideoThread(10000));
    CloseDxVideoDecoder();
    std::string detail;
    EXPECT_TRUE(NothingAlive(&detail)) << detail;
    UseRealPlatform();
    g_hwDecode = 0;
    if (window_ != nullptr) DestroyWindow(window_);
    LogFileTest::TearDown();
  }

  void Open(int width, int height, bool hevc, int windowWidth = 640, int windowHeight = 360) {
    window_ = CreateVideoWindow(40, 40, windowWidth, windowHeight);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(InitDxVideoDecoRender(window_, width, height, hevc ? 1 : 0), 0);
    ASSERT_EQ(StartDxVideoThread(), 0);
  }

  // Returns how many submits were refused.
  int Play(const VideoClip& clip, size_t first, size_t end) {
    return PlayClipUnits(clip, first, end, &frameNumber_, 1000);
  }

  bool BarsShown(std::string* shares) {
    ScreenPicture picture = GrabClientArea(window_);
    if (picture.width <= 0) return false;
    std::vector<double> found = BarColourShares(picture);
    shares->clear();
    bool all = true;
    for (int bar = 0; bar < 6; bar++) {
      *shares += std::string(kFakeBarNames[bar]) + " " + std::to_string(found[bar]) + " ";
      all = all && found[bar] >= 0.65;
    }
    return all;
  }
  void ExpectBars(const char* when) {
    std::string shares;
    EXPECT_TRUE(PumpUntil([&] { return BarsShown(&shares); }, 3000)) << when << ": " << shares;
  }

  HWND window_ = nullptr;
  uint32_t frameNumber_ = 0;
};

struct ClipCase {
  const char* name;
  const char* clip;
  bool hevc;
  const wchar_t* title;
  unsigned widthUnits, heightUnits;  // 16-pixel macroblocks, or 8-pixel coding blocks for HEVC
};

class HardwareClipTest : public HardwareRenderTest,
                         public ::testing::WithParamInterface<ClipCase> {};

TEST_P(HardwareClipTest, FakesPictureIsShownAndFFmpegDescribesTheClip) {
  const ClipCase& c = GetParam();
  VideoClip clip = LoadFixtureClip(c.clip);
  ASSERT_FALSE(clip.units.empty());
  ASSERT_NO_FATAL_FAILURE(Open(640, 360, c.hevc));
  EXPECT_EQ(WindowTitle(window_), c.title);
  ASSERT_NE(g_inputStream, nullptr);
  EXPECT_EQ(g_hwDecode, 1);

  EXPECT_EQ(Play(clip, 0, clip.units.size()), 0);
  const long n = static_cast<long>(clip.units.size());
  EXPECT_EQ(g_renderStats.passes, n);
  EXPECT_EQ(g_renderStats.pictures, n);
  EXPECT_EQ(g_renderStats.presented, n);
  EXPECT_EQ(g_renderStats.decodeErrors, 0);
  EXPECT_EQ(g_inputStream->activeHwaccelKind, HWACCEL_DXVA2);
  ExpectBars("after the last frame");

  FakeRecord record = FakeDxva2Record();
  ASSERT_EQ(record.pictures.size(), static_cast<size_t>(n));
  std::set<int> surfaces;
  for (size_t i = 0; i < record.pictures.size(); i++) {
    const FakePicture& p = record.pictures[i];
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(p.hevc, c.hevc);
    EXPECT_EQ(p.widthUnits, c.widthUnits);
    EXPECT_EQ(p.heightUnits, c.heightUnits);
    // The numbers start again at each key frame and rise by one from frame to frame.
    int expected = clip.units[i].key ? 0 : record.pictures[i - 1].number + 1;
    if (p.numberWrap != 0) expected %= p.numberWrap;
    EXPECT_EQ(p.number, expected);
    EXPECT_GT(p.pictureParameterBytes, 0u);
    EXPECT_GT(p.sliceControlBytes, 0u);
    EXPECT_GT(p.bitstreamBytes, 0u);
    EXPECT_GE(p.surfaceIndex, 0) << "decoded into a surface that is not the pool's";
    EXPECT_LT(p.surfaceIndex, 20);
    surfaces.insert(p.surfaceIndex);
  }
  // FFmpeg keeps reference frames: the pool's surfaces take turns.
  EXPECT_GT(surfaces.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, HardwareClipTest,
    ::testing::Values(ClipCase{"H264", "testpattern_h264.264", false, L"Norvex(HW-AVC)", 40, 23},
                      ClipCase{"Hevc", "testpattern_hevc.265", true, L"Norvex(HW-HEVC)", 80, 45}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// A DXVA2 set-up that fails once the device exists leaves nothing of it: the software path
// runs on its own device beside no other.
TEST_F(HardwareRenderTest, FailedSetUpFallsBackToSoftwareWithNothingLeft) {
  struct FallbackCase {
    const char* name;
    void (*script)(FakeServiceScript*);
    bool hevc;
  };
  const FallbackCase cases[] = {
      {"no HEVC decoder", [](FakeServiceScript* s) { s->guids = {s->guids[0]}; }, true},
      {"no decoder made", [](FakeServiceScript* s) { s->createDecoderResult = E_FAIL; }, false},
  };
  VideoClip h264 = LoadFixtureClip("testpattern_h264.264");
  VideoClip hevc = LoadFixtureClip("testpattern_hevc.265");
  window_ = CreateVideoWindow(40, 40, 640, 360);
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServiceScript script = DefaultFakeScript();
    c.script(&script);
    UseFakeDecoderService(script);
    g_hwDecode = 1;
    ASSERT_EQ(InitDxVideoDecoRender(window_, 640, 360, c.hevc ? 1 : 0), 0);
    EXPECT_EQ(g_hwDecode, 0);
    EXPECT_EQ(g_inputStream, nullptr);
    EXPECT_EQ(g_avDecoderCtx->opaque, nullptr);
    EXPECT_EQ(g_avDecoderCtx->hwaccel_context, nullptr);
    EXPECT_EQ(WindowTitle(window_), L"Norvex\xFF08SW-AVC\xFF09");
    std::string detail;
    EXPECT_EQ(FakeDxva2LiveObjects(&detail), 0) << detail;
    EXPECT_EQ(FakeDxva2DevicesHeld(), 0) << "the DXVA2 device is still alive";
    // The software path shows the stream.
    ASSERT_EQ(StartDxVideoThread(), 0);
    const VideoClip& clip = c.hevc ? hevc : h264;
    EXPECT_EQ(Play(clip, 0, 30), 0);
    EXPECT_EQ(g_renderStats.decodeErrors, 0);
    ExpectBars("in software");
    EXPECT_TRUE(StopDxVideoThread(10000));
    CloseDxVideoDecoder();
    g_renderStats = RenderStats{};
    g_firstIdrReceived = 0;
    frameNumber_ = 0;
    EXPECT_TRUE(NothingAlive(&detail)) << detail;
  }
  EXPECT_NE(CurrentLogContents().find("DXVA2 set-up failed"), std::string::npos);
}

TEST_F(HardwareRenderTest, LostDeviceGivesOneRebuildOneRenderThreadAndPicturesAgain) {
  _putenv(REBUILD_PAUSE_ENV_VAR "=0");
  g_dxva2Platform.present = PresentLosingTheDeviceOnce;
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  ASSERT_NO_FATAL_FAILURE(Open(640, 360, false));
  Play(clip, 0, 20);
  EXPECT_EQ(g_renderStats.presented, 20);
  EXPECT_EQ(FakeDxva2DevicesHeld(), 1);

  InterlockedExchange(&g_presentsUntilLost, 1);  // the next present finds the device lost
  Play(clip, 20, 21);
  ASSERT_TRUE(PumpUntil([] { return g_renderStats.rebuilds == 1 && g_dxVideoThread != nullptr; },
                        10000));
  // The first key frame after the rebuild, and on from there.
  Play(clip, 60, 120);
  EXPECT_EQ(g_renderStats.rebuilds, 1);
  EXPECT_EQ(LiveRenderThreads(), 1);
  EXPECT_EQ(g_hwDecode, 1) << "the rebuild fell back to software";
  EXPECT_EQ(g_renderStats.decodeErrors, 0);
  EXPECT_GE(g_renderStats.presented, 20 + 55);
  ExpectBars("after the rebuild");
  FakeRecord record = FakeDxva2Record();
  EXPECT_EQ(record.servicesMade, 2);
  EXPECT_EQ(record.decoderRequests.size(), 2u);
  // The first device, its service, decoder and pool are gone; only the new ones live.
  EXPECT_EQ(FakeDxva2DevicesHeld(), 1);
  std::string detail;
  EXPECT_EQ(FakeDxva2LiveObjects(&detail), 1 + 1 + 20) << detail;
  std::string log = CurrentLogContents();
  size_t starts = 0;
  for (size_t at = log.find("DxVideoRecoRenderProc start"); at != std::string::npos;
       at = log.find("DxVideoRecoRenderProc start", at + 1)) {
    starts++;
  }
  EXPECT_EQ(starts, 2u);
  _putenv(REBUILD_PAUSE_ENV_VAR "=");
}

// A stop while a rebuild opens the decoder anew: the rebuilding thread is the render thread
// until it ends. The stop succeeds only once it has ended, gives up after its bound otherwise,
// and in either case no render thread runs after the rebuild.
TEST_F(HardwareRenderTest, StopDuringARebuildSucceedsOnlyOnceTheRebuildingThreadHasEnded) {
  _putenv(REBUILD_PAUSE_ENV_VAR "=0");
  g_dxva2Platform.present = PresentLosingTheDeviceOnce;
  struct StopCase {
    const char* name;
    DWORD openingMs;  // how long the rebuild's opening of the decoder is held up
    DWORD waitMs;     // the stop's bound
    bool ends;        // within the bound
  };
  const StopCase cases[] = {
      {"the stop waits for the opening", 600, 10000, true},
      {"the stop gives up after its bound", 1500, 100, false},
  };
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  window_ = CreateVideoWindow(40, 40, 640, 360);
  HANDLE opening = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseFakeDecoderService(DefaultFakeScript());
    ASSERT_EQ(InitDxVideoDecoRender(window_, 640, 360, 0), 0);
    ASSERT_EQ(StartDxVideoThread(), 0);
    EXPECT_EQ(Play(clip, 0, 5), 0);
    FakeServiceScript held = DefaultFakeScript();
    ResetEvent(opening);
    held.onCreateDecoder = [opening, ms = c.openingMs] {
      SetEvent(opening);
      Sleep(ms);
    };
    SetFakeScript(held);
    HANDLE rebuilding = OpenThread(SYNCHRONIZE, FALSE, GetThreadId(g_dxVideoThread));
    ASSERT_NE(rebuilding, nullptr);

    InterlockedExchange(&g_presentsUntilLost, 1);
    Play(clip, 5, 6);
    ASSERT_EQ(WaitForSingleObject(opening, 10000), WAIT_OBJECT_0) << "no rebuild";
    const DWORD start = GetTickCount();
    const bool stopped = StopDxVideoThread(c.waitMs);
    const DWORD took = GetTickCount() - start;
    const bool ended = WaitForSingleObject(rebuilding, 0) == WAIT_OBJECT_0;
    const long live = LiveRenderThreads();
    if (c.ends) {
      EXPECT_TRUE(stopped);
      EXPECT_TRUE(ended) << "the stop succeeded while the rebuilding thread ran";
      EXPECT_EQ(live, 0);
    } else {
      EXPECT_FALSE(stopped) << "the stop succeeded while the rebuilding thread ran";
      EXPECT_FALSE(ended);
      EXPECT_LT(took, 1000u) << "the stop's bound was not kept";
    }
    // Nothing is freed while the rebuilding thread still runs. It sets the window's title and
    // makes its device on the window: served here.
    ASSERT_TRUE(PumpUntil([rebuilding] {
      return WaitForSingleObject(rebuilding, 0) == WAIT_OBJECT_0;
    }, 10000));
    CloseHandle(rebuilding);
    // The rebuild, once its opening is done, starts no thread after the stop.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(g_dxVideoThread, nullptr);
    EXPECT_EQ(LiveRenderThreads(), 0);
    CloseDxVideoDecoder();
    g_renderStats = RenderStats{};
    g_firstIdrReceived = 0;
    frameNumber_ = 0;
  }
  CloseHandle(opening);
  _putenv(REBUILD_PAUSE_ENV_VAR "=");
}

// A stream that outgrows the pool while the service can make no larger one cannot be decoded
// in hardware any more: it goes on in software, as when DXVA2 cannot be set up at start-up,
// after one key-frame request.
TEST_F(HardwareRenderTest, PoolThatCannotGrowHandsTheStreamToSoftwareDecoding) {
  FakeServiceScript script = DefaultFakeScript();
  script.largestSurfaceWidth = 320;
  script.largestSurfaceHeight = 192;
  UseFakeDecoderService(script);
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");  // 640 x 360
  size_t secondKey = 1;
  while (secondKey < clip.units.size() && !clip.units[secondKey].key) secondKey++;
  ASSERT_LT(secondKey + 30, clip.units.size());
  ASSERT_NO_FATAL_FAILURE(Open(320, 180, false));
  EXPECT_EQ(WindowTitle(window_), L"Norvex(HW-AVC)");

  // The key frame finds the pool too small, and none larger can be made.
  int refused = Play(clip, 0, 1);
  // The title says so, as when DXVA2 cannot be set up at start-up.
  ASSERT_TRUE(PumpUntil([&] {
    return g_hwDecode == 0 && WindowTitle(window_) == L"Norvex\xFF08SW-AVC\xFF09";
  }, 5000)) << "still decoding in hardware";
  EXPECT_EQ(g_inputStream, nullptr);
  std::string detail;
  EXPECT_EQ(FakeDxva2LiveObjects(&detail), 0) << detail;
  EXPECT_EQ(FakeDxva2DevicesHeld(), 0) << "the DXVA2 device is still alive";
  // The software decoder starts at a key frame: frames that come while it opens are left out,
  // the next one asks for a key frame, and the host answers with the clip's next one.
  size_t unit = 1;
  for (; unit < secondKey && refused == 0; unit++) refused += Play(clip, unit, unit + 1);
  EXPECT_LT(unit, 5u) << "no key frame asked for";
  refused += Play(clip, secondKey, secondKey + 30);
  EXPECT_EQ(refused, 1) << "key-frame requests";
  EXPECT_GE(g_renderStats.presented, 30);
  EXPECT_EQ(g_renderStats.rebuilds, 0);
  EXPECT_EQ(LiveRenderThreads(), 1);
  ExpectBars("in software");
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("decode in software"), std::string::npos) << log;
  EXPECT_NE(log.find("start SW-avc decoder"), std::string::npos) << log;
}

// The surfaces are made once, for the stream; the screen may have another size by then (a
// display-mode change). The whole picture is shown whatever the screen's size: never a part of
// it, and never a rectangle outside the surfaces.
TEST_F(HardwareRenderTest, WholePictureIsShownWhateverTheScreensSize) {
  struct SizeCase {
    const char* name;
    const char* clip;
    int width, height;
  };
  const SizeCase cases[] = {
      {"stream smaller than the screen", "testpattern_h264.264", 640, 360},
      {"stream larger than the screen", "testpattern_h264_1080p.264", 1920, 1080},
  };
  window_ = CreateVideoWindow(40, 40, 640, 360);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(GetSystemMetrics(SM_CXSCREEN), c.width);
    VideoClip clip = LoadFixtureClip(c.clip);
    g_hwDecode = 1;
    ASSERT_EQ(InitDxVideoDecoRender(window_, c.width, c.height, 0), 0);
    ASSERT_EQ(g_hwDecode, 1);
    ASSERT_EQ(StartDxVideoThread(), 0);
    EXPECT_EQ(Play(clip, 0, 20), 0);
    EXPECT_EQ(g_renderStats.presented, 20);
    ExpectBars(c.name);
    // The back buffer keeps the client size of the device's creation: a window grown since is
    // still filled by the whole picture, never by a rectangle outside the back buffer.
    SetWindowPos(window_, nullptr, 40, 40, 900, 500, SWP_NOZORDER);
    ASSERT_TRUE(PumpUntil([&] {
      RECT client;
      return GetClientRect(window_, &client) && client.right == 900;
    }, 5000));
    Play(clip, 20, 30);
    ExpectBars("window grown");
    SetWindowPos(window_, nullptr, 40, 40, 640, 360, SWP_NOZORDER);
    EXPECT_TRUE(StopDxVideoThread(10000));
    CloseDxVideoDecoder();
    g_renderStats = RenderStats{};
    g_firstIdrReceived = 0;
    frameNumber_ = 0;
  }
}

TEST_F(HardwareRenderTest, StreamLargerThanThePoolGetsSurfacesOfItsSize) {
  VideoClip clip = LoadFixtureClip("testpattern_h264.264");
  ASSERT_NO_FATAL_FAILURE(Open(320, 180, false));
  EXPECT_EQ(Play(clip, 0, 30), 0);
  EXPECT_EQ(g_renderStats.decodeErrors, 0);
  EXPECT_EQ(g_renderStats.presented, 30);
  FakeRecord record = FakeDxva2Record();
  ASSERT_EQ(record.surfaceRequests.size(), 2u);
  EXPECT_EQ(record.surfaceRequests[0].width, 320u);
  EXPECT_EQ(record.surfaceRequests[0].height, 192u);
  EXPECT_EQ(record.surfaceRequests[1].width, 640u);
  EXPECT_EQ(record.surfaceRequests[1].height, 368u);
  for (const FakePicture& p : record.pictures) {
    ASSERT_EQ(p.widthUnits, 40u);
    ASSERT_GE(p.surfaceIndex, 0);
  }
  ExpectBars("after new surfaces");
  EXPECT_NE(CurrentLogContents().find("larger than the DXVA2 surfaces of 320x192"),
            std::string::npos);
}

}  // namespace
