#include "video_decoder.h"

#include <stdint.h>

#include "client_window.h"
#include "decode_unit.h"
#include "frame_handover.h"
#include "launcher_notice.h"
#include "log_file.h"

int g_firstIdrReceived = 0;
int g_waitingForIdr = 0;
int g_idrWaitDrops = 0;
unsigned int g_lastFrameNumber = 0;

int VideoDecoderSetup(int videoFormat, int width, int height, int frameRate, void* renderContext,
                      int renderFlags) {
  OutputDebugStringA("callback6\n");
  return 0;
}
void VideoDecoderStart(void) { OutputDebugStringA("callback7\n"); }
void VideoDecoderStop(void) {
  OutputDebugStringA("callback8\n");
  // The core joins the thread that calls submit next.
  SetRenderThreadTaking(false);
}
void VideoDecoderCleanup(void) { OutputDebugStringA("callback9\n"); }

// From here on only key frames pass, and the next frame asks for one.
static void WaitForKeyFrame(void) {
  g_lastFrameNumber = 0;
  g_waitingForIdr = 1;
}

int VideoDecoderSubmit(DecodeUnit* unit) {
  bool key = unit->frameType == 1;

  if (!g_firstIdrReceived) {
    if (!key) {
      OnLogMessage("first frame is not an IDR frame, request an idr frame \n");
      return -1;
    }
    OnLogMessage("recieve first IDR frame, video stream start \n");
    g_firstIdrReceived = 1;
    PostMessageW(g_mainWnd, WM_CLIENT_NOTIFY, NOTIFY_OWN_BITRATE_SWITCH,
                 FIRST_FRAME_BITRATE_MBPS);
    OnLogMessage("auto change bitrate to default 6M\n");
  }

  if (key) g_waitingForIdr = 0;

  // One missing frame passes; two or more need a key frame. A key frame needs nothing before
  // it, so it passes after any gap: it is usually the answer to the request that the gap (or
  // the core's flush of its queue) has already sent, and refusing it would cost another.
  if (!key && g_lastFrameNumber != 0 &&
      static_cast<int32_t>(unit->frameNumber - g_lastFrameNumber) > 2) {
    WaitForKeyFrame();
    OnLogMessage("fame loss > 2 ,request idr frame \n");
    return -1;
  }

  if (g_waitingForIdr) {
    if (++g_idrWaitDrops < IDR_WAIT_DROPS_BEFORE_REQUEST) return 0;
    g_idrWaitDrops = 0;
    g_lastFrameNumber = 0;
    return -1;
  }

  g_lastFrameNumber = unit->frameNumber;
  switch (HandOverFrame(unit)) {
    case HANDOVER_DONE:
      return 0;
    case HANDOVER_NEEDS_KEY_FRAME:
      WaitForKeyFrame();
      OnLogMessage("decoder starts afresh, request an idr frame \n");
      return -1;
    case HANDOVER_OVERSIZED:
    default:
      WaitForKeyFrame();
      OnLogMessage("frame %u not handed over, request an idr frame \n", unit->frameNumber);
      return -1;
  }
}

DecoderRendererCallbacks g_clientDecoderCallbacks = {
    VideoDecoderSetup, VideoDecoderStart, VideoDecoderStop, VideoDecoderCleanup,
    VideoDecoderSubmit, 0,
};
