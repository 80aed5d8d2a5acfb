/*
 * Runs the client's real video stream end to end against a local FakeMediaHost. A host thread
 * sends clip units as video datagrams at the requested frame rate while the test thread pumps
 * messages. Hooks on the core's log, the submit callback and the picture-shown observer record
 * each frame's times and each key-frame request. The recording state is process-wide: RunStreamRig
 * resets it at the start and copies it into RigResult at the end. StallRenderThread blocks the
 * render thread by holding the frame-count mutex on a side thread, and those threads are joined
 * before teardown.
 */
#include <winsock2.h>

#include "stream_rig.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "connection.h"
#include "control_requests.h"
#include "decode_unit.h"
#include "fake_decoder_service.h"
#include "fake_media_host.h"
#include "frame_counters.h"
#include "frame_handover.h"
#include "handshake.h"
#include "kestrio_test_settings.h"
#include "media_datagrams.h"
#include "render_harness.h"
#include "render_path.h"
#include "render_thread.h"
#include "video_decoder.h"
#include "video_decoder_open.h"
#include "video_stream.h"

// These texts are matched as prefixes of core log lines to give a key-frame request its cause.
const char kQueueOverflowLine[] = "Video decode unit queue overflow";
const char kNetworkDropLine[] = "Network dropped an entire frame";
const char kDropLimitLine[] = "Reached consecutive drop limit";

namespace {

LARGE_INTEGER g_frequency;
LONGLONG g_start;
SubmitPolicy g_policy = SUBMIT_WAITS;
std::vector<double> g_sentMs, g_shownMs, g_submittedMs;
// Atomic because the host thread writes it while other threads read it.
std::atomic<int> g_framesBegun{0};  // frames the host has begun to send
std::vector<char> g_handedOver;
std::atomic<long> g_raised{0}, g_raisedBeforeFirstPicture{0}, g_refused{0},
    g_emulatedReplaced{0};
// -1 until the first picture is shown.
std::atomic<double> g_firstShownMs{-1};
double g_holdAfterShownMs = 0;

std::mutex g_stallMutex;
std::vector<std::thread> g_stalls;

double NowMs() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // Milliseconds since g_start, which RunStreamRig resets once the stream has started.
  return (now.QuadPart - g_start) * 1000.0 / g_frequency.QuadPart;
}

double TicksMs(int64_t ticks) { return ticks * 1000.0 / g_frequency.QuadPart; }

std::mutex g_coreLogMutex;
std::vector<std::string> g_coreLog;
std::vector<RigRequest> g_raisedRequests;
std::vector<RigStall> g_stallRecords;
// By the core's thread: the causes it logged that have not yet brought their request.
std::map<DWORD, std::vector<const char*>> g_pendingCauses;

// The core's log: every key-frame request it raises says "idrFrameRequired". Its lines are kept
// with their times, and each request with its cause and the render path's lag, so that a test
// can tell why a request was raised.
void RigLog(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  const double now = NowMs();
  char at[32];
  snprintf(at, sizeof(at), "%9.1f ", now);
  std::lock_guard<std::mutex> lock(g_coreLogMutex);
  g_coreLog.push_back(at + std::string(line));
  // Causes are kept per thread, so a cause is paired only with a request raised on the same
  // thread.
  std::vector<const char*>& pending = g_pendingCauses[GetCurrentThreadId()];
  for (const char* cause : {kQueueOverflowLine, kNetworkDropLine, kDropLimitLine}) {
    if (strncmp(line, cause, strlen(cause)) == 0) pending.push_back(cause);
  }
  // The request is recognized by the format string, not the formatted line.
  if (strncmp(format, "idrFrameRequired", 16) != 0) return;
  // The lag is frames the host has begun minus the render thread's last finished frame: 12 begun
  // and 9 done gives 3.
  RigRequest request = {now, g_framesBegun - static_cast<int>(g_renderStats.lastFrameDone),
                        nullptr};
  // A drop limit reached inside an overflow's or a lost frame's handling raises its request
  // first.
  if (!pending.empty()) {
    // Causes are taken newest first.
    request.cause = pending.back();
    pending.pop_back();
  }
  g_raisedRequests.push_back(request);
  g_raised++;
  double first = g_firstShownMs.load();
  // A request counts as before the first picture when no picture has been shown yet, or when the
  // first picture's time is later than this request's.
  if (first < 0 || now < first) g_raisedBeforeFirstPicture++;
}

void NotePictureShown(uint32_t frameNumber) {
  double now = NowMs();
  // Frame numbers start at 1; a frame number of 0 gives a huge index that the bounds check
  // rejects.
  size_t index = frameNumber - 1;
  // Only a frame's first showing is recorded.
  if (index < g_shownMs.size() && g_shownMs[index] < 0) g_shownMs[index] = now;
  if (g_firstShownMs.load() < 0) g_firstShownMs = now;
  // Holds the observer's caller in a 1 ms sleep loop for holdAfterShownMs, to delay whatever comes
  // after the picture is shown.
  if (g_holdAfterShownMs > 0) {
    const double until = now + g_holdAfterShownMs;
    while (NowMs() < until) Sleep(1);
  }
}

// The hand-over as it was before submits waited: a frame that finds the one before it not yet
// taken is refused and the gate waits for a key frame; a key frame replaces the waiting one.
int RefusingSubmit(DecodeUnit* unit) {
  bool key = unit->frameType == 1;
  // Applies only after the first key frame, when a frame is still waiting, and not to a non-key
  // frame that arrives while the gate already waits for a key frame.
  if (g_firstIdrReceived && !(g_waitingForIdr && !key) && FrameWaiting()) {
    if (!key) {
      // Resetting the last frame number and setting the key-frame wait makes the core treat the
      // stream as needing a new key frame.
      g_lastFrameNumber = 0;
      g_waitingForIdr = 1;
      return -1;
    }
    g_emulatedReplaced++;
    // The render thread does not take frames during this submit, so the key frame replaces the
    // waiting frame.
    SetRenderThreadTaking(false);
    int result = VideoDecoderSubmit(unit);
    SetRenderThreadTaking(true);
    return result;
  }
  return VideoDecoderSubmit(unit);
}

int RigSubmit(DecodeUnit* unit) {
  size_t index = unit->frameNumber - 1;
  // The submit time is recorded by frame index, in the same bounded way as the shown times.
  if (index < g_submittedMs.size()) g_submittedMs[index] = NowMs();
  int result = g_policy == SUBMIT_REFUSES ? RefusingSubmit(unit) : VideoDecoderSubmit(unit);
  if (result != 0) g_refused++;
  // Only accepted submits are marked as handed over.
  if (result == 0 && index < g_handedOver.size()) g_handedOver[index] = 1;
  return result;
}

size_t NextKey(const std::vector<AccessUnit>& clip, size_t from) {
  for (size_t i = 0; i < clip.size(); i++) {
    size_t at = (from + i) % clip.size();
    if (clip[at].key) return at;
  }
  // A clip with no key frame gives unit 0.
  return 0;
}

}  // namespace

std::vector<double> RigResult::Latencies(int warmUp) const {
  std::vector<double> latencies;
  // Warm-up frames are skipped, and so are frames that were never sent or never shown.
  for (size_t i = static_cast<size_t>(warmUp); i < shownMs.size(); i++) {
    if (shownMs[i] >= 0 && sentMs[i] >= 0) latencies.push_back(shownMs[i] - sentMs[i]);
  }
  return latencies;
}

double RigResult::LongestPresentGapMs(int warmUp) const {
  // At least warmUp + 1 frames must have been sent, otherwise there is no span to measure.
  if (sentMs.size() <= static_cast<size_t>(warmUp)) return 0;
  const double from = sentMs[warmUp], to = sentMs.back();
  std::vector<double> times = {from};
  for (double at : shownMs) {
    if (at >= from) times.push_back(at);
  }
  std::sort(times.begin(), times.end());
  // The last send closes the span when no picture came after it. For example, from 0 with pictures
  // at 10 and 40 and the last send at 100, the times are 0, 10, 40 and 100, and the longest gap is
  // 60.
  if (times.back() < to) times.push_back(to);
  double longest = 0;
  for (size_t i = 1; i < times.size(); i++) longest = std::max(longest, times[i] - times[i - 1]);
  return longest;
}

double RigNowMs(void) { return NowMs(); }

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, rounded: 5 values at fraction 0.9 give 0.9 * 4 + 0.5 = 4.1, which is index 4.
  size_t index = static_cast<size_t>(fraction * (values.size() - 1) + 0.5);
  return values[index];
}

void StallRenderThread(DWORD ms) {
  // The handle is copied into the thread's capture.
  HANDLE mutex = g_frameCountMutex;
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::lock_guard<std::mutex> lock(g_stallMutex);
  g_stalls.emplace_back([mutex, taken, ms] {
    WaitForSingleObject(mutex, INFINITE);
    RigStall stall;
    stall.fromMs = NowMs();
    stall.doneAtStart = g_renderStats.lastFrameDone;
    SetEvent(taken);
    Sleep(ms);
    ReleaseMutex(mutex);
    stall.heldMs = NowMs() - stall.fromMs;
    std::lock_guard<std::mutex> lock(g_coreLogMutex);
    g_stallRecords.push_back(stall);
  });
  // Returns only once the side thread holds the mutex, so the render thread is blocked before the
  // caller continues.
  WaitForSingleObject(taken, INFINITE);
  CloseHandle(taken);
}

void JoinRenderThreadStalls(void) {
  std::lock_guard<std::mutex> lock(g_stallMutex);
  // Joined under the lock, so no new stall can start while the list is emptied.
  for (std::thread& stall : g_stalls) stall.join();
  g_stalls.clear();
}

bool RunStreamRig(const RigOptions& options, RigResult* result, std::string* error) {
  const std::vector<AccessUnit>& clip = *options.clip;
  QueryPerformanceFrequency(&g_frequency);
  // Set here for the start-up timings and set again once the stream's first frame is due.
  QueryPerformanceCounter(reinterpret_cast<LARGE_INTEGER*>(&g_start));
  g_policy = options.policy;
  g_sentMs.assign(options.frames, -1);
  g_shownMs.assign(options.frames, -1);
  g_submittedMs.assign(options.frames, -1);
  g_framesBegun = 0;
  g_handedOver.assign(options.frames, 0);
  g_raised = 0;
  g_raisedBeforeFirstPicture = 0;
  {
    std::lock_guard<std::mutex> lock(g_coreLogMutex);
    g_coreLog.clear();
    g_raisedRequests.clear();
    g_pendingCauses.clear();
    g_stallRecords.clear();
  }
  g_holdAfterShownMs = options.holdAfterShownMs;
  result->requestsAnsweredMs.clear();
  g_refused = 0;
  g_emulatedReplaced = 0;
  g_firstShownMs = -1;

  // The mutex is made once and kept for later runs.
  if (g_frameCountMutex == nullptr) g_frameCountMutex = CreateMutexW(nullptr, FALSE, nullptr);
  CreateDxVideoEvent();
  ResetRenderPath();
  g_pictureShownObserver = NotePictureShown;
  g_hwDecode = options.hardware ? 1 : 0;
  if (options.hardware) {
    FakeServiceScript script = DefaultFakeScript();
    script.decodeMs = options.decodeMs;
    UseFakeDecoderService(script);
  }
  int opened = InitDxVideoDecoRender(options.window, options.width, options.height,
                                     options.hevc ? 1 : 0);
  // A hardware run in which opening cleared g_hwDecode did not get the hardware path, so it counts
  // as a failure too.
  if (opened != 0 || (options.hardware && !g_hwDecode) || StartDxVideoThread() != 0) {
    *error = "the decoder or the render thread did not start (" + std::to_string(opened) + ")";
    CloseDxVideoDecoder();
    return false;
  }

  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  InitializeControlStream();
  g_listener.logText = RigLog;
  // The client's callbacks are copied with only the submit replaced, so every submit passes
  // through RigSubmit's records.
  g_decoderCallbacks = g_clientDecoderCallbacks;
  g_decoderCallbacks.submit = RigSubmit;
  strcpy(g_serverAddress, "127.0.0.1");
  strcpy(g_sessionToken, "RIGTOKEN01");
  FakeMediaHost host;
  bool ok = host.Open();
  g_videoPort = host.Port(MEDIA_VIDEO);
  ReceivedPing ping;
  ok = ok && InitVideoStream() == 0 && StartVideoStream(nullptr, 0) == 0 &&
       host.ReceivePing(MEDIA_VIDEO, 2000, &ping);
  if (!ok) {
    *error = "the core's video stream did not start";
  } else {
    // The stream's clock starts with its first frame.
    QueryPerformanceCounter(reinterpret_cast<LARGE_INTEGER*>(&g_start));
    std::atomic<bool> sending{true};
    long answered = 0, answeredAfterFirst = 0;
    std::thread hostThread([&] {
      const double frameMs = 1000.0 / options.fps;
      size_t unit = 0;
      uint16_t sequence = 0;
      for (int f = 0; f < options.frames; f++) {
        const double due = f * frameMs;
        while (NowMs() < due) {
          // Sleeps only while more than 2 ms remain and spins the rest of the time, so frames
          // leave close to their due time.
          if (due - NowMs() > 2.0) Sleep(1);
        }
        if (options.beforeFrame) options.beforeFrame(f + 1);
        g_framesBegun = f + 1;
        // The host answers a key-frame request by clearing the flag atomically and jumping to the
        // next key unit.
        if (InterlockedExchange(&idrFrameRequired, 0) != 0) {
          result->requestsAnsweredMs.push_back(NowMs());
          answered++;
          if (g_firstShownMs.load() >= 0) answeredAfterFirst++;
          unit = NextKey(clip, unit);
        }
        VideoLayout layout;
        layout.frameNumber = static_cast<uint32_t>(f + 1);
        layout.firstSequence = sequence;
        std::vector<Bytes> datagrams = VideoDatagrams(clip[unit].bytes, layout);
        // The sequence advances by the datagram count and wraps at 16 bits.
        sequence = static_cast<uint16_t>(sequence + datagrams.size());
        for (const Bytes& datagram : datagrams) host.Send(MEDIA_VIDEO, datagram);
        g_sentMs[f] = NowMs();
        // The clip repeats from its start after its last unit.
        unit = (unit + 1) % clip.size();
      }
      sending = false;
    });
    // The test thread serves its messages while the host sends, with at most 600 s allowed.
    PumpUntil([&] { return !sending.load(); }, 600000);
    hostThread.join();
    // The frames still on their way are decoded and shown.
    PumpUntil([] { return false; }, 700);
    result->requestsAnswered = answered;
    result->requestsAfterFirstPicture = answeredAfterFirst;
  }
  // The stall threads are joined before the render thread is stopped, so none still holds the
  // frame-count mutex.
  JoinRenderThreadStalls();
  StopVideoStream();
  CleanupVideoStream();
  StopDxVideoThread(10000);
  CloseDxVideoDecoder();
  g_pictureShownObserver = nullptr;
  g_holdAfterShownMs = 0;
  g_listener.logText = nullptr;
  CleanupControlStream();
  host.Close();
  WSACleanup();
  // Everything is torn down before a failed run returns, and such a run gets only its
  // requestsAnsweredMs cleared.
  if (!ok) return false;

  const RenderStats& s = g_renderStats;
  result->refused = g_refused;
  // Replacements by the real hand-over and by the refusing policy's copy of it are added together.
  result->replaced = g_handOverStats.replaced + g_emulatedReplaced;
  result->requestsRaised = g_raised;
  {
    std::lock_guard<std::mutex> lock(g_coreLogMutex);
    result->coreLog = g_coreLog;
    result->raisedRequests = g_raisedRequests;
    result->stalls = g_stallRecords;
  }
  result->requestsBeforeFirstPicture = g_raisedBeforeFirstPicture;
  result->passes = s.passes;
  result->pictures = s.pictures;
  result->shown = s.presented;
  result->behindNewer = s.behindNewer;
  result->longestPassingOverGapMs = TicksMs(s.maxPassingOverGapTicks);
  result->decodeErrors = s.decodeErrors;
  result->submitsWaited = g_handOverStats.waited;
  result->handedOver = g_handOverStats.handedOver;
  result->handedOverFrames.assign(g_handedOver.begin(), g_handedOver.end());
  result->firstPictureMs = g_firstShownMs;
  // The per-pass averages are set only when there was a pass, which avoids dividing by zero.
  if (s.passes > 0) {
    result->decodeMsPerPass = TicksMs(s.decodeTicks) / s.passes;
    result->outsideMsPerPass = TicksMs(s.passTicks - s.decodeTicks) / s.passes;
  }
  result->sentMs = g_sentMs;
  result->submittedMs = g_submittedMs;
  result->shownMs = g_shownMs;
  return true;
}
