// Opening and closing the stream's FFmpeg decoder: with DXVA2 hardware decoding where the
// start-up probe found it (g_hwDecode), otherwise, or when DXVA2 cannot be set up, in software
// with the YUV presenter.
#pragma once

#include <windows.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "hardware_probe.h"

extern const AVCodec* g_avDecoder;  // FFmpeg's own descriptor, never freed here
extern AVCodecContext* g_avDecoderCtx;
// The render thread's packet: it points at the render thread's copy of a frame.
extern AVPacket* g_avPacket;
// The arguments of the last InitDxVideoDecoRender, kept for a rebuild.
extern HWND g_videoWindow;
extern int g_videoWidth, g_videoHeight, g_videoHevc;

// Set-up results; the program shows its own message for any of them.
enum VideoSetupResult {
  VIDEO_SETUP_OK = 0,
  VIDEO_SETUP_SOFTWARE_FAILED = 1,  // software presenter or software decoder not opened
  VIDEO_SETUP_NO_WINDOW = 0x4001,
  VIDEO_SETUP_NO_DECODER = 0x4002,
  VIDEO_SETUP_NO_CONTEXT = 0x4003,
  VIDEO_SETUP_NO_INPUT_STREAM = 0x4004,
  VIDEO_SETUP_HW_OPEN_FAILED = 0x4005,
  VIDEO_SETUP_NO_EVENT = 0x4006,
  VIDEO_SETUP_NO_THREAD = 0x4007,
};

// Opens the decoder for a width x height stream on `window`: HEVC when `hevc` is set, else
// H.264; through DXVA2 while g_hwDecode is set and its set-up succeeds, else in software. A
// failed DXVA2 set-up clears g_hwDecode, so a later opening stays in software. Closes an
// earlier decoder first. Afterwards the hand-over gives the decoder a key frame first.
// Called while no render thread runs (start-up), or by the render thread in a rebuild or when
// it falls back to software.
// 0 or a VideoSetupResult.
int InitDxVideoDecoRender(HWND window, int width, int height, int hevc);

// Closes the decoder (which hands back the frame buffers it holds), releases the hardware
// path, frees the decoder context, the packet and the software path's objects and forgets
// them. Only while no render thread runs, or on the render thread itself once it has dropped
// its frame.
void CloseDxVideoDecoder(void);
