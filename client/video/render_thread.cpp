#include "render_thread.h"

#include <stdio.h>

#include "ffmpeg_dxva2.h"
#include "frame_counters.h"
#include "frame_handover.h"
#include "log_file.h"
#include "precise_clock.h"
#include "software_picture.h"
#include "video_decoder_hardware.h"
#include "video_decoder_open.h"
#include "video_test_settings.h"

LONG volatile g_dxVideoRun = 0;
HANDLE volatile g_dxVideoThread = nullptr;
RenderStats g_renderStats = {};

// How often a pause of the rebuild looks whether a stop came.
enum : DWORD { REBUILD_STOP_CHECK_MS = 10 };

static LONG volatile s_rebuildRequested = 0;
// Set by a stop, so that a rebuild under way starts no new thread after it.
static LONG volatile s_stopRequested = 0;
static LONG volatile s_liveRenderThreads = 0;
// Held while g_dxVideoThread changes and while a rebuild decides, by s_stopRequested, whether it
// may start the new thread: a stop either takes the rebuilding thread's handle and waits for it,
// or takes the new thread's.
static SRWLOCK s_threadLock = SRWLOCK_INIT;

// The render thread's own copy of the frame it decodes and the frame the decoder fills;
// only one render thread runs at a time, and each keeps them for the next.
static TakenFrame s_frame = {};
static AVFrame* s_picture = nullptr;
// When the screen last got a picture (performance-counter ticks; 0: not yet), and whether a
// picture was passed over since.
static int64_t s_lastShownTicks = 0;
static bool s_passedOverSinceShown = false;

long LiveRenderThreads(void) { return InterlockedCompareExchange(&s_liveRenderThreads, 0, 0); }

// Shows the decoded picture through the hardware path or the software presenter. False when
// nothing was shown.
static bool ShowPicture(AVCodecContext* context, AVFrame* picture) {
  if (!g_hwDecode) return PresentSoftwarePicture(picture) != 0;
  InputStream* record = g_inputStream;
  if (record == nullptr || record->present == nullptr) return false;
  // Only a surface of the module's own can be shown through it.
  if (picture->format != AV_PIX_FMT_DXVA2_VLD) return false;
  if (record->present(context, picture) == DXVA2_ERROR_DEVICE_LOST) RestartDxVideoDecoRender();
  return true;
}

// A picture that finds a newer frame waiting may be passed over for it only while the screen
// got a picture less than CATCH_UP_PRESENT_INTERVAL_MS ago. After a stall the frames that waited
// decode faster than they came, and passing most of them over brings the latency back; a
// decoder as slow as the stream always finds the next frame waiting, and the screen must still
// get what it decodes.
static bool ScreenWaitedLongEnough(int64_t now) {
  if (s_lastShownTicks == 0) return true;
  return (now - s_lastShownTicks) * 1000 >=
         CATCH_UP_PRESENT_INTERVAL_MS * PreciseTicksPerSecond();
}

// The screen's wait measured up to the decision to show a picture, so that it holds what the
// passing over did and not how long the present then takes.
static void NotePassingOverGap(int64_t now) {
  if (!s_passedOverSinceShown) return;
  s_passedOverSinceShown = false;
  int64_t gap = now - s_lastShownTicks;
  if (gap > g_renderStats.maxPassingOverGapTicks) g_renderStats.maxPassingOverGapTicks = gap;
}

// Sends the taken frame and shows the pictures the decoder gives back.
static int DecodeTakenFrame(AVCodecContext* context, int64_t* decodeTicks) {
  g_avPacket->data = s_frame.data;
  g_avPacket->size = static_cast<int>(s_frame.length);
  int64_t start = PreciseTicks();
  int result = avcodec_send_packet(context, g_avPacket);
  *decodeTicks += PreciseTicks() - start;
  if (result < 0) {
    OnLogMessage("Error during decoding1\n");
    return result;
  }
  if (s_picture == nullptr && (s_picture = av_frame_alloc()) == nullptr) return AVERROR(ENOMEM);
  for (;;) {
    start = PreciseTicks();
    result = avcodec_receive_frame(context, s_picture);
    *decodeTicks += PreciseTicks() - start;
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) {
      fprintf(stderr, "Error while decoding2\n");
      OnLogMessage("Error while decoding2\n");
      return result;
    }
    const int64_t now = PreciseTicks();
    if (FrameWaiting() && !ScreenWaitedLongEnough(now)) {
      g_renderStats.behindNewer++;
      s_passedOverSinceShown = true;
    } else {
      NotePassingOverGap(now);
      CountPictureShown();
      if (ShowPicture(context, s_picture)) {
        g_renderStats.presented++;
        PictureShown(s_frame.number);
      }
      s_lastShownTicks = PreciseTicks();
    }
    g_renderStats.pictures++;
    // The frame's surface goes back before the next request for one.
    av_frame_unref(s_picture);
    if (s_rebuildRequested) return 0;
  }
}

int DecodeAndRender(void) {
  int64_t start = PreciseTicks();
  switch (TakeHandedOverFrame(&s_frame)) {
    case TAKE_NOTHING:
      return 0;
    case TAKE_DROPPED:
      RequireKeyFrame();
      return 0;
    case TAKE_DONE:
      break;
  }
  g_renderStats.passes++;
  AVCodecContext* context = g_avDecoderCtx;
  if (context == nullptr || g_avPacket == nullptr) return 0;
  int64_t decodeTicks = 0;
  int result = DecodeTakenFrame(context, &decodeTicks);
  if (result < 0) g_renderStats.decodeErrors++;
  g_renderStats.passTicks += PreciseTicks() - start;
  g_renderStats.decodeTicks += decodeTicks;
  g_renderStats.lastFrameDone = s_frame.number;
  return result;
}

void RestartDxVideoDecoRender(void) { InterlockedExchange(&s_rebuildRequested, 1); }

static bool StopRequested(void) { return InterlockedCompareExchange(&s_stopRequested, 0, 0) != 0; }

// Under s_threadLock. `predecessor`: the handle of the rebuilding thread that starts this one,
// which the new thread takes over; null at a first start.
static int StartRenderThread(HANDLE predecessor) {
  InterlockedExchange(&g_dxVideoRun, 1);
  if (!CreateDxVideoEvent()) {
    OnLogMessage("g_dxVideoEvent create failed \n");
    InterlockedExchange(&g_dxVideoRun, 0);
    return VIDEO_SETUP_NO_EVENT;
  }
  SetRenderThreadTaking(true);
  InterlockedIncrement(&s_liveRenderThreads);
  HANDLE thread = CreateThread(nullptr, 0, DxVideoRecoRenderProc, predecessor, 0, nullptr);
  if (thread == nullptr) {
    InterlockedDecrement(&s_liveRenderThreads);
    OnLogMessage("g_dxVideoThread create failed \n");
    SetRenderThreadTaking(false);
    InterlockedExchange(&g_dxVideoRun, 0);
    return VIDEO_SETUP_NO_THREAD;
  }
  g_dxVideoThread = thread;
  return VIDEO_SETUP_OK;
}

int StartDxVideoThread(void) {
  AcquireSRWLockExclusive(&s_threadLock);
  int result = VIDEO_SETUP_OK;
  if (g_dxVideoThread == nullptr) {
    InterlockedExchange(&s_stopRequested, 0);
    result = StartRenderThread(nullptr);
  }
  ReleaseSRWLockExclusive(&s_threadLock);
  return result;
}

// Waits up to `waitMs` for the thread to end, handling meanwhile the messages that other threads
// send to this thread's windows: a rebuild that opens the decoder again sets the window's title
// and makes a device on the window, and when the stop comes from the window's own thread those
// wait for it. Posted messages stay queued. True when the thread ended.
static bool WaitForThreadEnd(HANDLE thread, DWORD waitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed < waitMs ? waitMs - elapsed : 0;
    DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
    if (woken == WAIT_OBJECT_0) return true;
    if (woken != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (left == 0) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  }
}

bool StopDxVideoThread(DWORD waitMs) {
  AcquireSRWLockExclusive(&s_threadLock);
  InterlockedExchange(&s_stopRequested, 1);
  InterlockedExchange(&g_dxVideoRun, 0);
  HANDLE thread = g_dxVideoThread;
  g_dxVideoThread = nullptr;
  ReleaseSRWLockExclusive(&s_threadLock);
  SetRenderThreadTaking(false);
  HANDLE event = g_dxVideoEvent;
  if (event != nullptr) SetEvent(event);
  if (thread == nullptr) return true;
  bool ended = WaitForThreadEnd(thread, waitMs);
  CloseHandle(thread);
  return ended;
}

// One of the rebuild's pauses, cut short by a stop. False when a stop came.
static bool PauseUnlessStopped(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (StopRequested()) return false;
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return true;
    Sleep(ms - elapsed < REBUILD_STOP_CHECK_MS ? ms - elapsed : REBUILD_STOP_CHECK_MS);
  }
}

// Runs on the render thread after the pass that asked for it; the thread ends afterwards,
// so that exactly one render thread (the new one) runs after a rebuild, or none after a stop.
// The thread's handle stays in g_dxVideoThread meanwhile: a stop waits for the rebuild to end.
static void RebuildDecoderAndRenderThread(void) {
  OutputDebugStringA("RestartDxVideoDecoRender restart\n");
  g_renderStats.rebuilds++;
  InterlockedExchange(&g_dxVideoRun, 0);
  // Until the new thread takes frames, frames handed over replace each other.
  SetRenderThreadTaking(false);
  av_frame_free(&s_picture);
  if (!PauseUnlessStopped(RebuildPauseMs(200))) return;
  CloseDxVideoDecoder();
  if (!PauseUnlessStopped(RebuildPauseMs(2000))) return;
  if (!PauseUnlessStopped(RebuildPauseMs(5000))) return;
  bool opened =
      InitDxVideoDecoRender(g_videoWindow, g_videoWidth, g_videoHeight, g_videoHevc) == 0;

  AcquireSRWLockExclusive(&s_threadLock);
  if (StopRequested()) {
    // The stop has this thread's handle and waits for it.
    ReleaseSRWLockExclusive(&s_threadLock);
    return;
  }
  // The new thread takes this one's handle over; without a new thread it stays published until
  // this thread ends.
  bool started = opened && StartRenderThread(g_dxVideoThread) == VIDEO_SETUP_OK;
  ReleaseSRWLockExclusive(&s_threadLock);
  OutputDebugStringA(started ? "RestartDxVideoDecoRender restart success\n"
                             : "RestartDxVideoDecoRender restart failed\n");
}

// The decoder could not go on in hardware: it is opened again in software, as at start-up when
// DXVA2 cannot be set up, on this thread; the hand-over then waits for a key frame, which the
// next frame asks for.
static void FallBackToSoftware(void) {
  // The frame refers to a surface of the hardware path, which goes now.
  av_frame_free(&s_picture);
  g_hwDecode = 0;
  if (InitDxVideoDecoRender(g_videoWindow, g_videoWidth, g_videoHeight, g_videoHevc) != 0) {
    OnLogMessage("software decoder not opened, no video \n");
  }
}

// A render thread that ends by itself (after a rebuild that started no new thread) takes its
// handle with it, unless a stop or the new thread already has it.
static void ForgetOwnHandle(void) {
  AcquireSRWLockExclusive(&s_threadLock);
  HANDLE thread = g_dxVideoThread;
  if (thread != nullptr && GetThreadId(thread) == GetCurrentThreadId()) {
    g_dxVideoThread = nullptr;
    CloseHandle(thread);
  }
  ReleaseSRWLockExclusive(&s_threadLock);
}

DWORD WINAPI DxVideoRecoRenderProc(LPVOID predecessor) {
  // Started by a rebuild: the rebuilding thread ends first, so that whoever waits for this
  // thread has waited for both, and only one of them ever decodes.
  if (predecessor != nullptr) {
    WaitForSingleObject(predecessor, INFINITE);
    CloseHandle(predecessor);
  }
  OnLogMessage("DxVideoRecoRenderProc start \n");
  while (g_dxVideoRun) {
    WaitForSingleObject(g_dxVideoEvent, INFINITE);
    if (!g_dxVideoRun) break;
    DecodeAndRender();
    if (TakeHardwarePathLost()) FallBackToSoftware();
    if (InterlockedExchange(&s_rebuildRequested, 0) != 0) {
      RebuildDecoderAndRenderThread();
      break;
    }
  }
  OnLogMessage("DxVideoRecoRenderProc exit(0) \n");
  InterlockedDecrement(&s_liveRenderThreads);
  ForgetOwnHandle();
  return 0;
}
