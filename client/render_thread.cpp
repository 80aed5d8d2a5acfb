#include "render_thread.h"

#include <stdio.h>
#include <stdlib.h>

#include "frame_counters.h"
#include "frame_handover.h"
#include "log_file.h"
#include "software_picture.h"
#include "video_decoder.h"
#include "video_decoder_open.h"

LONG volatile g_dxVideoRun = 0;
HANDLE volatile g_dxVideoThread = nullptr;
RenderStats g_renderStats = {};

static LONG volatile s_rebuildRequested = 0;
// Set by a stop, so that a rebuild under way starts no new thread after it.
static LONG volatile s_stopRequested = 0;

// The render thread's own copy of the frame it decodes and the frame the decoder fills;
// only one render thread runs at a time, and each keeps them for the next.
static TakenFrame s_frame = {};
static AVFrame* s_picture = nullptr;

static int64_t Ticks(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

static DWORD RebuildPause(DWORD specifiedMs) {
  static long overrideMs = -2;  // -2: not read yet, -1: not set
  if (overrideMs == -2) {
    const char* text = getenv(REBUILD_PAUSE_ENV_VAR);
    overrideMs = text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : -1;
  }
  return overrideMs >= 0 ? static_cast<DWORD>(overrideMs) : specifiedMs;
}

// Sends the taken frame and shows every picture the decoder gives back.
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
    if (PresentSoftwarePicture(s_picture)) g_renderStats.presented++;
    g_renderStats.pictures++;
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
      InterlockedExchange(&g_decoderAwaitsKeyFrame, 1);
      RequireKeyFrame();
      return 0;
    case TAKE_DONE:
      break;
  }
  CountRenderPass();
  g_renderStats.passes++;
  AVCodecContext* context = g_avDecoderCtx;
  if (context == nullptr || g_avPacket == nullptr) return 0;
  // A decoder that starts afresh cannot use what precedes a key frame.
  if (g_decoderAwaitsKeyFrame) {
    if (!s_frame.key) {
      g_renderStats.droppedBeforeKey++;
      return 0;
    }
    InterlockedExchange(&g_decoderAwaitsKeyFrame, 0);
  }
  int64_t decodeTicks = 0;
  int result = DecodeTakenFrame(context, &decodeTicks);
  if (result < 0) g_renderStats.decodeErrors++;
  int64_t passTicks = Ticks() - start;
  g_renderStats.passTicks += passTicks;
  g_renderStats.decodeTicks += decodeTicks;
  if (passTicks > g_renderStats.maxPassTicks) g_renderStats.maxPassTicks = passTicks;
  if (decodeTicks > g_renderStats.maxDecodeTicks) g_renderStats.maxDecodeTicks = decodeTicks;
  return result;
}

void RestartDxVideoDecoRender(void) { InterlockedExchange(&s_rebuildRequested, 1); }

static int StartRenderThread(void) {
  g_dxVideoRun = 1;
  if (!CreateDxVideoEvent()) {
    OnLogMessage("g_dxVideoEvent create failed \n");
    g_dxVideoRun = 0;
    return VIDEO_SETUP_NO_EVENT;
  }
  HANDLE thread = CreateThread(nullptr, 0, DxVideoRecoRenderProc, nullptr, 0, nullptr);
  if (thread == nullptr) {
    OnLogMessage("g_dxVideoThread create failed \n");
    g_dxVideoRun = 0;
    return VIDEO_SETUP_NO_THREAD;
  }
  g_dxVideoThread = thread;
  return VIDEO_SETUP_OK;
}

int StartDxVideoThread(void) {
  if (g_dxVideoThread != nullptr) return VIDEO_SETUP_OK;
  InterlockedExchange(&s_stopRequested, 0);
  return StartRenderThread();
}

bool StopDxVideoThread(DWORD waitMs) {
  InterlockedExchange(&s_stopRequested, 1);
  g_dxVideoRun = 0;
  HANDLE event = g_dxVideoEvent;
  if (event != nullptr) SetEvent(event);
  HANDLE thread = InterlockedExchangePointer(const_cast<PVOID*>(&g_dxVideoThread), nullptr);
  if (thread == nullptr) return true;
  bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// Runs on the render thread after the pass that asked for it; the thread ends afterwards,
// so that exactly one render thread (the new one) runs after a rebuild.
static void RebuildDecoderAndRenderThread(void) {
  OutputDebugStringA("RestartDxVideoDecoRender restart\n");
  g_dxVideoRun = 0;
  HANDLE self = InterlockedExchangePointer(const_cast<PVOID*>(&g_dxVideoThread), nullptr);
  if (self != nullptr) CloseHandle(self);
  Sleep(RebuildPause(200));
  CloseDxVideoDecoder();
  Sleep(RebuildPause(2000));
  Sleep(RebuildPause(5000));
  if (s_stopRequested) return;
  if (InitDxVideoDecoRender(g_videoWindow, g_videoWidth, g_videoHeight, g_videoHevc) != 0) {
    OutputDebugStringA("RestartDxVideoDecoRender restart failed\n");
    return;
  }
  if (s_stopRequested || StartRenderThread() != 0) {
    OutputDebugStringA("RestartDxVideoDecoRender restart failed\n");
    return;
  }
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
  return 0;
}
