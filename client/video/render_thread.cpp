#include "render_thread.h"

#include <stdio.h>
#include <stdlib.h>

#include "ffmpeg_dxva2.h"
#include "frame_counters.h"
#include "frame_handover.h"
#include "log_file.h"
#include "software_picture.h"
#include "test_settings.h"
#include "video_decoder_hardware.h"
#include "video_decoder_open.h"

LONG volatile g_dxVideoRun = 0;
HANDLE volatile g_dxVideoThread = nullptr;
RenderStats g_renderStats = {};

static LONG volatile s_rebuildRequested = 0;
// Set by a stop, so that a rebuild under way starts no new thread after it.
static LONG volatile s_stopRequested = 0;
static LONG volatile s_liveRenderThreads = 0;

// The render thread's own copy of the frame it decodes and the frame the decoder fills;
// only one render thread runs at a time, and each keeps them for the next.
static TakenFrame s_frame = {};
static AVFrame* s_picture = nullptr;

static int64_t Ticks(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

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

// Sends the taken frame and shows the pictures the decoder gives back.
static int DecodeTakenFrame(AVCodecContext* context, int64_t* decodeTicks) {
  g_avPacket->data = s_frame.data;
  g_avPacket->size = static_cast<int>(s_frame.length);
  int64_t start = Ticks();
  int result = avcodec_send_packet(context, g_avPacket);
  *decodeTicks += Ticks() - start;
  if (result < 0) {
    OnLogMessage("Error during decoding1\n");
    return result;
  }
  if (s_picture == nullptr && (s_picture = av_frame_alloc()) == nullptr) return AVERROR(ENOMEM);
  for (;;) {
    start = Ticks();
    result = avcodec_receive_frame(context, s_picture);
    *decodeTicks += Ticks() - start;
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) {
      fprintf(stderr, "Error while decoding2\n");
      OnLogMessage("Error while decoding2\n");
      return result;
    }
    if (FrameWaiting()) {
      g_renderStats.behindNewer++;
    } else if (ShowPicture(context, s_picture)) {
      g_renderStats.presented++;
      PictureShown(s_frame.number);
    }
    g_renderStats.pictures++;
    // The frame's surface goes back before the next request for one.
    av_frame_unref(s_picture);
    if (s_rebuildRequested) return 0;
  }
}

int DecodeAndRender(void) {
  int64_t start = Ticks();
  switch (TakeHandedOverFrame(&s_frame)) {
    case TAKE_NOTHING:
      return 0;
    case TAKE_DROPPED:
      RequireKeyFrame();
      return 0;
    case TAKE_DONE:
      break;
  }
  CountRenderPass();
  g_renderStats.passes++;
  AVCodecContext* context = g_avDecoderCtx;
  if (context == nullptr || g_avPacket == nullptr) return 0;
  int64_t decodeTicks = 0;
  int result = DecodeTakenFrame(context, &decodeTicks);
  if (result < 0) g_renderStats.decodeErrors++;
  int64_t passTicks = Ticks() - start;
  g_renderStats.passTicks += passTicks;
  g_renderStats.decodeTicks += decodeTicks;
  if (passTicks > g_renderStats.maxPassTicks) g_renderStats.maxPassTicks = passTicks;
  if (decodeTicks > g_renderStats.maxDecodeTicks) g_renderStats.maxDecodeTicks = decodeTicks;
  g_renderStats.lastFrameDone = s_frame.number;
  return result;
}

void RestartDxVideoDecoRender(void) { InterlockedExchange(&s_rebuildRequested, 1); }

static int StartRenderThread(void) {
  InterlockedExchange(&g_dxVideoRun, 1);
  if (!CreateDxVideoEvent()) {
    OnLogMessage("g_dxVideoEvent create failed \n");
    InterlockedExchange(&g_dxVideoRun, 0);
    return VIDEO_SETUP_NO_EVENT;
  }
  SetRenderThreadTaking(true);
  InterlockedIncrement(&s_liveRenderThreads);
  HANDLE thread = CreateThread(nullptr, 0, DxVideoRecoRenderProc, nullptr, 0, nullptr);
  if (thread == nullptr) {
    InterlockedDecrement(&s_liveRenderThreads);
    OnLogMessage("g_dxVideoThread create failed \n");
    SetRenderThreadTaking(false);
    InterlockedExchange(&g_dxVideoRun, 0);
    return VIDEO_SETUP_NO_THREAD;
  }
  InterlockedExchangePointer(const_cast<PVOID*>(&g_dxVideoThread), thread);
  return VIDEO_SETUP_OK;
}

int StartDxVideoThread(void) {
  if (g_dxVideoThread != nullptr) return VIDEO_SETUP_OK;
  InterlockedExchange(&s_stopRequested, 0);
  return StartRenderThread();
}

bool StopDxVideoThread(DWORD waitMs) {
  InterlockedExchange(&s_stopRequested, 1);
  InterlockedExchange(&g_dxVideoRun, 0);
  SetRenderThreadTaking(false);
  HANDLE event = g_dxVideoEvent;
  if (event != nullptr) SetEvent(event);
  HANDLE thread = InterlockedExchangePointer(const_cast<PVOID*>(&g_dxVideoThread), nullptr);
  if (thread == nullptr) return true;
  bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// A stop that came while the rebuild started the new thread may have found no thread to stop:
// the thread just published is stopped here instead, so that none runs after a stop. True when
// it was stopped.
static bool StopIfStopRequested(void) {
  if (InterlockedCompareExchange(&s_stopRequested, 0, 0) == 0) return false;
  InterlockedExchange(&g_dxVideoRun, 0);
  SetRenderThreadTaking(false);
  HANDLE event = g_dxVideoEvent;
  if (event != nullptr) SetEvent(event);
  HANDLE thread = InterlockedExchangePointer(const_cast<PVOID*>(&g_dxVideoThread), nullptr);
  if (thread != nullptr) CloseHandle(thread);
  return true;
}

// Runs on the render thread after the pass that asked for it; the thread ends afterwards,
// so that exactly one render thread (the new one) runs after a rebuild, or none after a stop.
static void RebuildDecoderAndRenderThread(void) {
  OutputDebugStringA("RestartDxVideoDecoRender restart\n");
  g_renderStats.rebuilds++;
  InterlockedExchange(&g_dxVideoRun, 0);
  // Until the new thread takes frames, frames handed over replace each other.
  SetRenderThreadTaking(false);
  HANDLE self = InterlockedExchangePointer(const_cast<PVOID*>(&g_dxVideoThread), nullptr);
  if (self != nullptr) CloseHandle(self);
  av_frame_free(&s_picture);
  Sleep(RebuildPauseMs(200));
  CloseDxVideoDecoder();
  Sleep(RebuildPauseMs(2000));
  Sleep(RebuildPauseMs(5000));
  if (InterlockedCompareExchange(&s_stopRequested, 0, 0) != 0) return;
  if (InitDxVideoDecoRender(g_videoWindow, g_videoWidth, g_videoHeight, g_videoHevc) != 0) {
    OutputDebugStringA("RestartDxVideoDecoRender restart failed\n");
    return;
  }
  if (StartRenderThread() != 0) {
    OutputDebugStringA("RestartDxVideoDecoRender restart failed\n");
    return;
  }
  if (StopIfStopRequested()) return;
  OutputDebugStringA("RestartDxVideoDecoRender restart success\n");
}

DWORD WINAPI DxVideoRecoRenderProc(LPVOID unused) {
  OnLogMessage("DxVideoRecoRenderProc start \n");
  while (g_dxVideoRun) {
    WaitForSingleObject(g_dxVideoEvent, INFINITE);
    if (!g_dxVideoRun) break;
    DecodeAndRender();
    if (InterlockedExchange(&s_rebuildRequested, 0) != 0) {
      RebuildDecoderAndRenderThread();
      break;
    }
  }
  OnLogMessage("DxVideoRecoRenderProc exit(0) \n");
  InterlockedDecrement(&s_liveRenderThreads);
  return 0;
}
