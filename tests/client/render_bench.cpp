// Render benchmark (a plain program, not a test): replays the 1080p60 H.264 clip through the
// decoder table at the stream's pace, as the core's video decoder thread would, into the
// render thread and the software presenter, and prints what was refused or replaced and how
// the render thread's time per frame compares with the decoder's own time.
//
//   client_render_bench [frames=240] [fps=60] [window=1280x720]
//
// Run under Wine on an X display (xvfb-run). Targets: 0 refused and 0 replaced frames at
// 60 fps; the render thread's time outside avcodec_send_packet/avcodec_receive_frame under
// 25% of the time inside them.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "frame_counters.h"
#include "frame_handover.h"
#include "render_harness.h"
#include "render_thread.h"
#include "test_folder.h"
#include "video_decoder.h"
#include "video_decoder_open.h"
#include "video_units.h"
#include "yuv_presenter.h"

namespace {

// Passes up to this frame set up the presenter's shaders and textures; the steady-state
// figures leave them out.
const int kWarmUpFrames = 30;

struct Options {
  int frames = 240;
  double fps = 60.0;
  int windowWidth = 1280, windowHeight = 720;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strncmp(arg, "frames=", 7) == 0) options.frames = atoi(arg + 7);
    else if (strncmp(arg, "fps=", 4) == 0) options.fps = atof(arg + 4);
    else if (strncmp(arg, "window=", 7) == 0)
      sscanf(arg + 7, "%dx%d", &options.windowWidth, &options.windowHeight);
  }
  return options;
}

double Ms(int64_t ticks) {
  static double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  return ticks / perMs;
}

int64_t Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  VideoClip clip;
  std::string error;
  if (!LoadVideoClip(Widen(FIXTURE_DIR "/testpattern_h264_1080p.264"), &clip, &error)) {
    fprintf(stderr, "render_bench: %s\n", error.c_str());
    return 2;
  }
  g_frameCountMutex = CreateMutexW(nullptr, FALSE, nullptr);
  CreateDxVideoEvent();
  HWND window = CreateVideoWindow(0, 0, options.windowWidth, options.windowHeight);
  int result = InitDxVideoDecoRender(window, 1920, 1080, 0);
  if (result != 0 || StartDxVideoThread() != 0) {
    fprintf(stderr, "render_bench: video set-up failed (0x%x)\n", result);
    return 2;
  }

  // The core's video decoder thread: one submit per frame interval, the clip looped (it
  // begins with a key frame), frame numbers going on across the loops. A refused frame is a
  // key-frame request, which the host answers with its next frame: the replay then goes on
  // from the clip's key frame.
  std::atomic<bool> finished{false};
  long refused = 0;
  int64_t submitTicks = 0;
  RenderStats warm = {};
  PresenterStats warmPresenter = {};
  std::thread core([&] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double interval = frequency.QuadPart / options.fps;
    const int64_t start = Now();
    size_t next = 0;
    for (int i = 0; i < options.frames; i++) {
      int64_t due = start + static_cast<int64_t>(i * interval);
      while (Now() < due) {
        double left = Ms(due - Now());
        if (left > 2.0) Sleep(1);
      }
      const ClipUnit& u = clip.units[next];
      TestUnit unit(static_cast<uint32_t>(i + 1), u.key, clip.bytes.data() + u.offset, u.length);
      int64_t before = Now();
      int result = g_clientDecoderCallbacks.submit(unit.get());
      submitTicks += Now() - before;
      if (result != 0) refused++;
      next = result != 0 ? NextKeyUnit(clip, 0) : (next + 1) % clip.units.size();
      if (i + 1 == kWarmUpFrames) {
        warm = g_renderStats;
        warmPresenter = g_yuvPresenterStats;
      }
    }
    finished = true;
  });
  PumpUntil([&] { return finished.load(); }, 600000);
  core.join();
  PumpUntil([&] { return !FrameWaiting() && g_renderStats.passes >= g_handOverStats.handedOver -
                                                                    g_handOverStats.keyReplaced; },
            5000);
  PumpUntil([] { return false; }, 200);
  StopDxVideoThread(5000);

  const RenderStats s = g_renderStats;
  const long passes = s.passes - s.droppedBeforeKey;
  double pass = passes ? Ms(s.passTicks) / passes : 0, decode = passes ? Ms(s.decodeTicks) / passes : 0;
  double outside = pass - decode;
  const long steadyPasses = passes - (warm.passes - warm.droppedBeforeKey);
  double steadyPass = steadyPasses > 0 ? Ms(s.passTicks - warm.passTicks) / steadyPasses : 0;
  double steadyDecode = steadyPasses > 0 ? Ms(s.decodeTicks - warm.decodeTicks) / steadyPasses : 0;
  double steadyOutside = steadyPass - steadyDecode;
  const PresenterStats& p = g_yuvPresenterStats;
  double steadyLock = steadyPasses > 0 ? Ms(p.lockTicks - warmPresenter.lockTicks) / steadyPasses : 0;
  double steadyCopy = steadyPasses > 0 ? Ms(p.copyTicks - warmPresenter.copyTicks) / steadyPasses : 0;
  printf("render_bench: %d frames of %s at %.0f fps into a %dx%d window\n", options.frames,
         "testpattern_h264_1080p.264", options.fps, options.windowWidth, options.windowHeight);
  printf("  %-44s %10s\n", "", "value");
  printf("  %-44s %10ld\n", "frames submitted", static_cast<long>(options.frames));
  printf("  %-44s %10ld\n", "refused by the gate (-1)", refused);
  printf("  %-44s %10ld\n", "  of those: previous frame not yet taken", g_handOverStats.refusedUndecoded);
  printf("  %-44s %10ld\n", "replaced before decoding (key over waiting)", g_handOverStats.keyReplaced);
  printf("  %-44s %10ld\n", "render passes", s.passes);
  printf("  %-44s %10ld\n", "pictures decoded", s.pictures);
  printf("  %-44s %10ld\n", "pictures presented", s.presented);
  printf("  %-44s %10ld\n", "pictures skipped by the presenter", g_yuvPresenterStats.skipped);
  printf("  %-44s %10ld\n", "decode errors", s.decodeErrors);
  printf("  %-44s %10.3f\n", "submit, mean ms (copy into the hand-over)",
         options.frames ? Ms(submitTicks) / options.frames : 0);
  printf("  %-44s %10.3f\n", "render pass, mean ms", pass);
  printf("  %-44s %10.3f\n", "render pass, max ms", Ms(s.maxPassTicks));
  printf("  %-44s %10.3f\n", "send_packet + receive_frame, mean ms", decode);
  printf("  %-44s %10.3f\n", "send_packet + receive_frame, max ms", Ms(s.maxDecodeTicks));
  printf("  %-44s %10.3f\n", "everything but the decode, mean ms", outside);
  printf("  %-44s %9.1f%%\n", "everything but the decode / decode", decode > 0 ? 100.0 * outside / decode : 0);
  printf("  after the first %d frames:\n", kWarmUpFrames);
  printf("  %-44s %10.3f\n", "render pass, mean ms", steadyPass);
  printf("  %-44s %10.3f\n", "send_packet + receive_frame, mean ms", steadyDecode);
  printf("  %-44s %10.3f\n", "everything but the decode, mean ms", steadyOutside);
  printf("  %-44s %10.3f\n", "  of which waiting in LockRect", steadyLock);
  printf("  %-44s %10.3f\n", "  of which copying into the surface", steadyCopy);
  printf("  %-44s %9.1f%%\n", "everything but the decode / decode",
         steadyDecode > 0 ? 100.0 * steadyOutside / steadyDecode : 0);
  printf("  %-44s %9.1f%%\n", "the same without the LockRect wait / decode",
         steadyDecode > 0 ? 100.0 * (steadyOutside - steadyLock) / steadyDecode : 0);
  bool met = refused == 0 && g_handOverStats.keyReplaced == 0 && steadyDecode > 0 &&
             steadyOutside < 0.25 * steadyDecode;
  printf("  targets (0 refused, 0 replaced, outside < 25%% of decode after warm-up): %s\n", met ? "met" : "NOT met");
  return 0;
}
