// Render benchmark (a plain program, not a test): the 1080p60 H.264 and HEVC clips from a host
// on the loopback address through the real core into the decoder table, the render thread and
// the presenter, side by side in one run:
//   - the submit that waits for the render thread against the one that refused (and asked for
//     a key frame) while the previous frame was not yet taken: refused and replaced frames,
//     key-frame requests after the first picture, and the latency from the host's last datagram
//     of a frame to its picture on the screen (p50, p99);
//   - the hardware path (DXVA2 against the fake decoder service) against the software path:
//     the render thread's time per frame outside the decoder's calls, at half the pace, so
//     that the software path shows every frame too;
//   - a decoder slower than the stream (the fake DXVA2 decoder taking 1.2 and 2 frame intervals
//     a picture) against the normal one, the 640 x 360 H.264 clip into a window of its size for
//     `slow_seconds` each (at 1080p Wine's software drawing alone takes about a frame interval
//     here, which would hide what the decoder's speed does): the longest time between two
//     pictures shown, the share of the decoded pictures shown, the latency and the key-frame
//     requests.
//
//   client_render_bench [frames=480] [fps=60] [window=1280x720] [slow_seconds=10]
//
// Each side-by-side figure is also printed as a RATIO line. Run under Wine on an X display
// (xvfb-run). Targets: 0 refused, 0 replaced and 0 requests after the first picture with the
// waiting submit at 60 fps; with every decoder the longest time between two pictures shown
// under the bound (the decoder's time per picture and two frame intervals), and with the
// decoder at 1.2 frame intervals at least half of the decoded pictures shown.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_ratio.h"
#include "render_harness.h"
#include "stream_rig.h"

namespace {

const int kWarmUpFrames = 30;  // the presenter's first pictures set up its shaders and textures

struct Options {
  int frames = 480;
  double fps = 60.0;
  int windowWidth = 1280, windowHeight = 720;
  int slowSeconds = 10;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strncmp(arg, "frames=", 7) == 0) options.frames = atoi(arg + 7);
    else if (strncmp(arg, "fps=", 4) == 0) options.fps = atof(arg + 4);
    else if (strncmp(arg, "window=", 7) == 0)
      sscanf(arg + 7, "%dx%d", &options.windowWidth, &options.windowHeight);
    else if (strncmp(arg, "slow_seconds=", 13) == 0) options.slowSeconds = atoi(arg + 13);
  }
  return options;
}

struct Run {
  const char* name;
  bool hevc;
  SubmitPolicy policy;
  bool hardware;
  double paceDivisor;  // 1: the stream's rate, 2: half of it
  RigResult result;
};

void PrintRun(const Run& run) {
  std::vector<double> latencies = run.result.Latencies(kWarmUpFrames);
  const RigResult& r = run.result;
  printf("  %-40s %7ld %8ld %9ld %6ld %7.1f %7.1f %8.2f %8.2f\n", run.name, r.refused,
         r.replaced, r.requestsAfterFirstPicture, r.shown, Percentile(latencies, 0.5),
         Percentile(latencies, 0.99), r.decodeMsPerPass, r.outsideMsPerPass);
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// The decoder slowed to `decodeIntervals` frame intervals a picture (0: as fast as it is).
struct SlowRun {
  const char* name;
  double decodeIntervals;
  RigResult result;
  double decodeMs = 0;  // the decoder's time per picture: the fake's least, or as measured
  double BoundMs(double frameMs) const { return decodeMs + 2 * frameMs; }
};

void PrintSlowRun(const SlowRun& run, double frameMs) {
  const RigResult& r = run.result;
  std::vector<double> latencies = r.Latencies(kWarmUpFrames);
  printf("  %-32s %7ld %6ld %6.1f %7.1f %6.1f %6.1f %7.1f %7.1f %6ld %6ld\n", run.name,
         r.pictures, r.shown, 100 * r.ShownShare(), r.LongestPresentGapMs(kWarmUpFrames),
         r.longestPassingOverGapMs, run.BoundMs(frameMs),
         Percentile(latencies, 0.5), Percentile(latencies, 0.99), r.requestsRaised,
         r.requestsAnswered);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  const std::vector<AccessUnit> h264 =
      LoadClip("testpattern_h264_1080p.264", "testpattern_h264_1080p.index.txt");
  const std::vector<AccessUnit> hevc =
      LoadClip("testpattern_hevc_1080p.265", "testpattern_hevc_1080p.index.txt");
  if (h264.empty() || hevc.empty()) {
    fprintf(stderr, "render_bench: the 1080p fixtures cannot be read\n");
    return 2;
  }
  const std::vector<AccessUnit> small =
      LoadClip("testpattern_h264.264", "testpattern_h264.index.txt");
  if (small.empty()) {
    fprintf(stderr, "render_bench: the 640x360 H.264 fixture cannot be read\n");
    return 2;
  }
  HWND window = CreateVideoWindow(0, 0, options.windowWidth, options.windowHeight);

  Run runs[] = {
      {"H.264, submit refuses (before)", false, SUBMIT_REFUSES, false, 1, {}},
      {"H.264, submit waits", false, SUBMIT_WAITS, false, 1, {}},
      {"HEVC, submit refuses (before)", true, SUBMIT_REFUSES, false, 1, {}},
      {"HEVC, submit waits", true, SUBMIT_WAITS, false, 1, {}},
      {"H.264, DXVA2 (fake), submit waits", false, SUBMIT_WAITS, true, 1, {}},
      {"HEVC, DXVA2 (fake), submit waits", true, SUBMIT_WAITS, true, 1, {}},
      {"H.264, software, half pace", false, SUBMIT_WAITS, false, 2, {}},
      {"H.264, DXVA2 (fake), half pace", false, SUBMIT_WAITS, true, 2, {}},
      {"HEVC, software, half pace", true, SUBMIT_WAITS, false, 2, {}},
      {"HEVC, DXVA2 (fake), half pace", true, SUBMIT_WAITS, true, 2, {}},
  };
  for (Run& run : runs) {
    RigOptions rig;
    rig.clip = run.hevc ? &hevc : &h264;
    rig.hevc = run.hevc;
    rig.width = 1920;
    rig.height = 1080;
    rig.frames = options.frames;
    rig.fps = options.fps / run.paceDivisor;
    rig.policy = run.policy;
    rig.hardware = run.hardware;
    rig.window = window;
    std::string error;
    if (!RunStreamRig(rig, &run.result, &error)) {
      fprintf(stderr, "render_bench: %s: %s\n", run.name, error.c_str());
      return 2;
    }
  }

  const double frameMs = 1000.0 / options.fps;
  SlowRun slowRuns[] = {
      {"normal decoder", 0, {}},
      {"decoder at 1.2 frame intervals", 1.2, {}},
      {"decoder at 2 frame intervals", 2.0, {}},
  };
  HWND smallWindow = CreateVideoWindow(0, 0, 640, 360);
  for (SlowRun& run : slowRuns) {
    RigOptions rig;
    rig.clip = &small;
    rig.width = 640;
    rig.height = 360;
    rig.frames = static_cast<int>(options.slowSeconds * options.fps);
    rig.fps = options.fps;
    rig.hardware = true;
    rig.decodeMs = run.decodeIntervals * frameMs;
    rig.window = smallWindow;
    std::string error;
    if (!RunStreamRig(rig, &run.result, &error)) {
      fprintf(stderr, "render_bench: %s: %s\n", run.name, error.c_str());
      return 2;
    }
    run.decodeMs = run.decodeIntervals > 0 ? rig.decodeMs : run.result.decodeMsPerPass;
  }
  DestroyWindow(smallWindow);

  printf("render_bench: %d frames of each 1080p clip at %.0f fps into a %dx%d window\n",
         options.frames, options.fps, options.windowWidth, options.windowHeight);
  printf("  (latency: host's last datagram of a frame -> its picture shown, ms, the first %d "
         "frames left out; decode and outside: ms per render pass)\n", kWarmUpFrames);
  printf("  %-40s %7s %8s %9s %6s %7s %7s %8s %8s\n", "", "refused", "replaced", "IDR after",
         "shown", "p50", "p99", "decode", "outside");
  for (const Run& run : runs) PrintRun(run);

  printf("  side by side:\n");
  const char* kBench = "render path";
  for (int codec = 0; codec < 2; codec++) {
    const Run& before = runs[codec * 2];
    const Run& after = runs[codec * 2 + 1];
    std::vector<double> b = before.result.Latencies(kWarmUpFrames);
    std::vector<double> a = after.result.Latencies(kWarmUpFrames);
    printf("  %-5s waiting / refusing submit, latency p50 %.2f, p99 %.2f\n",
           codec ? "HEVC" : "H.264", Ratio(Percentile(a, 0.5), Percentile(b, 0.5)),
           Ratio(Percentile(a, 0.99), Percentile(b, 0.99)));
    const Run& software = runs[6 + codec * 2];
    const Run& hardware = runs[7 + codec * 2];
    printf("  %-5s DXVA2 (fake) / software at half pace, render thread outside the decoder "
           "%.2f (%.2f / %.2f ms)\n",
           codec ? "HEVC" : "H.264",
           Ratio(hardware.result.outsideMsPerPass, software.result.outsideMsPerPass),
           hardware.result.outsideMsPerPass, software.result.outsideMsPerPass);
    const std::string name = codec ? "HEVC" : "H.264";
    PrintRatio(kBench, (name + " latency p50: waiting / refusing submit").c_str(),
               Percentile(a, 0.5), Percentile(b, 0.5), "ms");
    PrintRatio(kBench, (name + " latency p99: waiting / refusing submit").c_str(),
               Percentile(a, 0.99), Percentile(b, 0.99), "ms");
    PrintRatio(kBench,
               (name + " render thread outside the decoder: DXVA2 (fake) / software").c_str(),
               hardware.result.outsideMsPerPass, software.result.outsideMsPerPass, "ms/pass");
  }
  bool met = true;
  for (int i : {1, 3}) {
    const RigResult& r = runs[i].result;
    met = met && r.refused == 0 && r.replaced == 0 && r.requestsAfterFirstPicture == 0;
  }
  printf("  targets (waiting submit: 0 refused, 0 replaced, 0 requests after the first "
         "picture): %s\n", met ? "met" : "NOT met");

  printf("\nrender_bench: a decoder slower than the stream, H.264 640x360 through DXVA2 (fake) "
         "at %.0f fps, %d s each\n", options.fps, options.slowSeconds);
  printf("  (gap: the longest time between two pictures shown, ms, the first %d frames left out, "
         "with every hold-up of the machine in it; over: the render thread's longest wait for "
         "the next picture with pictures passed over; bound: the decoder's time per picture and "
         "two frame intervals; latency as above; requests: key-frame requests the core raised, "
         "and those the host saw)\n", kWarmUpFrames);
  printf("  %-32s %7s %6s %6s %7s %6s %6s %7s %7s %6s %6s\n", "", "decoded", "shown",
         "shown%", "gap", "over", "bound", "p50", "p99", "raised", "seen");
  for (const SlowRun& run : slowRuns) PrintSlowRun(run, frameMs);
  const SlowRun& normal = slowRuns[0];
  std::vector<double> normalLatencies = normal.result.Latencies(kWarmUpFrames);
  for (int i = 1; i < 3; i++) {
    const SlowRun& slow = slowRuns[i];
    std::vector<double> latencies = slow.result.Latencies(kWarmUpFrames);
    const std::string what = std::string("640x360 decoder at ") + (i == 1 ? "1.2x" : "2x") +
                             " / normal decoder: ";
    PrintRatio(kBench, (what + "longest gap between presents").c_str(),
               slow.result.LongestPresentGapMs(kWarmUpFrames),
               normal.result.LongestPresentGapMs(kWarmUpFrames), "ms");
    PrintRatio(kBench, (what + "decoded pictures shown").c_str(), 100 * slow.result.ShownShare(),
               100 * normal.result.ShownShare(), "%");
    PrintRatio(kBench, (what + "latency p50").c_str(), Percentile(latencies, 0.5),
               Percentile(normalLatencies, 0.5), "ms");
    PrintRatio(kBench, (what + "latency p99").c_str(), Percentile(latencies, 0.99),
               Percentile(normalLatencies, 0.99), "ms");
    PrintRatio(kBench, (what + "key-frame requests").c_str(),
               static_cast<double>(slow.result.requestsRaised),
               static_cast<double>(normal.result.requestsRaised), "requests");
  }
  // The gap as the screen saw it holds whatever the machine did too; the render thread's own
  // part of it is the longest gap with pictures passed over.
  const bool shareMet = slowRuns[1].result.ShownShare() >= 0.5;
  bool gapsMet = true, ownGapsMet = true;
  for (const SlowRun& run : slowRuns) {
    gapsMet = gapsMet && run.result.shown > 0 &&
              run.result.LongestPresentGapMs(kWarmUpFrames) < run.BoundMs(frameMs);
    ownGapsMet = ownGapsMet && run.result.longestPassingOverGapMs < run.BoundMs(frameMs);
  }
  printf("  targets: at 1.2x at least half of the decoded pictures shown: %s; longest gap under "
         "the bound in every run: %s (with pictures passed over: %s)\n",
         shareMet ? "met" : "NOT met", gapsMet ? "met" : "NOT met",
         ownGapsMet ? "met" : "NOT met");
  DestroyWindow(window);
  return 0;
}
