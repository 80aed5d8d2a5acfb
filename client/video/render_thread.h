// The render thread DxVideoRecoRenderProc: woken by g_dxVideoEvent, it takes the frame
// waiting in the hand-over, decodes it and shows the pictures. At most one runs at a time.
#pragma once

#include <windows.h>
#include <stdint.h>

extern LONG volatile g_dxVideoRun;     // 1 while the render thread is to go on
extern HANDLE volatile g_dxVideoThread;

// Sets g_dxVideoRun, makes sure g_dxVideoEvent exists and starts the render thread.
// 0, VIDEO_SETUP_NO_EVENT (0x4006) or VIDEO_SETUP_NO_THREAD (0x4007). With a render thread
// already running it starts none and returns 0.
int StartDxVideoThread(void);

// Stops the render thread by its flag and the event (which stays), waits up to `waitMs` for it
// to end and closes its handle. True when it ended (or none ran). A thread that is woken by
// the stop makes no further pass; a rebuild under way starts no thread after it.
bool StopDxVideoThread(DWORD waitMs);

DWORD WINAPI DxVideoRecoRenderProc(LPVOID unused);

// One render pass: takes the waiting frame, if any, decodes it and presents the pictures.
// A picture is shown only when no newer frame already waits: after a stall the thread decodes
// every frame that waited (decoding is much faster than the stream) and shows the newest, so
// the picture is back to its normal latency within a few frames.
// 0, or the negative FFmpeg error that ended the pass.
int DecodeAndRender(void);

// Asks for the rebuild after a lost device: when the current pass has ended, the render
// thread closes the decoder, opens it again with the last arguments, starts a new render
// thread and ends. Called on the render thread.
void RestartDxVideoDecoRender(void);

// Render threads running now (started and not yet ended): 0 or 1.
long LiveRenderThreads(void);

// Written by the render thread only; read by tests and the benchmark (times in performance-
// counter ticks).
struct RenderStats {
  long passes;             // frames taken from the hand-over
  long decodeErrors;       // passes ended by a decoding error
  long presented;          // pictures shown by the presenter
  long pictures;           // pictures received from the decoder, counted after presenting
  long behindNewer;        // of those, not shown because a newer frame already waited
  long rebuilds;           // rebuilds carried out
  uint32_t lastFrameDone;  // frame number of the last pass that ended
  int64_t passTicks;       // from the wake-up to the end of each pass with a frame
  int64_t decodeTicks;     // inside avcodec_send_packet and avcodec_receive_frame alone
  int64_t maxPassTicks;
  int64_t maxDecodeTicks;  // per pass
};
extern RenderStats g_renderStats;
