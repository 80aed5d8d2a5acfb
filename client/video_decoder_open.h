// Opening and closing the stream's FFmpeg decoder. The DXVA2 hardware path is not part of
// this build: g_hwDecode stays 0 unless a hardware probe sets it, and a set flag is met as a
// failed DXVA2 set-up (software decoding, flag cleared).
#pragma once

#include <windows.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

extern int g_hwDecode;  // 1 while DXVA2 decoding is possible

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
// H.264, decoded in software and shown by the YUV presenter. Closes an earlier decoder first.
// Afterwards the gate asks for a key frame and the render thread decodes nothing before one.
// Called while no render thread runs (start-up), or by the render thread in a rebuild.
// 0 or a VideoSetupResult.
int InitDxVideoDecoRender(HWND window, int width, int height, int hevc);

// Frees the decoder context, the packet and the software path's objects and forgets them.
// Only while no render thread runs, or on the render thread itself.
void CloseDxVideoDecoder(void);

// Set by InitDxVideoDecoRender, cleared by the render thread at the first key frame it takes.
extern LONG volatile g_decoderAwaitsKeyFrame;
