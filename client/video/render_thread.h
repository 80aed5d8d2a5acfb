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
// to end and closes its handle. True when it ended (or none ran): a thread that is rebuilding
// the decoder counts as the render thread until it has ended, so after a true result nothing
// of the render path runs any more. A thread that is woken by the stop makes no further pass;
// a rebuild under way cuts its pauses short and starts no thread after it.
bool StopDxVideoThread(DWORD waitMs);

// The thread procedure. `predecessor`: null, or the handle of the rebuilding thread that
// started it, which it waits for and closes before anything else.
DWORD WINAPI DxVideoRecoRenderProc(LPVOID predecessor);

// While the screen got a picture less than this long ago (about one frame interval at 60 frames
// a second), a decoded picture that finds a newer frame waiting is passed over for it.
enum { CATCH_UP_PRESENT_INTERVAL_MS = 16 };

// One render pass: takes the waiting frame, if any, decodes it and presents the pictures.
// After a stall the thread decodes every frame that waited (decoding is faster than the
// stream) and shows only some of them, at least one every CATCH_UP_PRESENT_INTERVAL_MS, so the
// picture is back to its normal latency within a few frames; a decoder that is as slow as the
// stream, which always finds the next frame waiting, still shows every picture it decodes.
// Each picture shown is counted for the frame watch (frame_counters.h).
// 0, or the negative FFmpeg error that ended the pass.
int DecodeAndRender(void);

// Asks for the rebuild after a lost device: when the current pass has ended, the render
// thread closes the decoder, opens it again with the last arguments, starts a new render
// thread and ends. Called on the render thread. (A hardware decoder that cannot go on for
// another reason, video_decoder_hardware.h, is opened again in software by the render thread
// itself, without a new thread.)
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
  long behindNewer;        // of those, passed over for a newer frame that already waited
  long rebuilds;           // rebuilds carried out
  uint32_t lastFrameDone;  // frame number of the last pass that ended
  int64_t passTicks;       // from the wake-up to the end of each pass with a frame
  int64_t decodeTicks;     // inside avcodec_send_packet and avcodec_receive_frame alone
  // The longest time from a picture shown to the decision to show the next, with pictures
  // passed over between them: the screen's wait that passing over caused, less the present of
  // the picture then shown.
  int64_t maxPassingOverGapTicks;
};
extern RenderStats g_renderStats;
