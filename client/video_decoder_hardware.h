// The hardware steps of opening the stream's decoder: the InputStream record on the decoder
// context, the DXVA2 set-up, the hooks that make FFmpeg decode into DXVA2 surfaces, and their
// undoing.
#pragma once

#include <windows.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "input_stream.h"

// The record of the decoder opened on the hardware path; null on a decoder opened in software.
extern InputStream* g_inputStream;

// What OpenHardwareDecoder returns besides a VideoSetupResult: DXVA2 cannot be set up here.
// Nothing of the hardware path is left then, g_hwDecode is 0, and the caller goes on in software
// on the same (unopened) decoder context.
enum { HARDWARE_DECODER_UNAVAILABLE = -1 };

// On g_avDecoderCtx for g_avDecoder: VIDEO_SETUP_OK (opened, title set),
// VIDEO_SETUP_NO_INPUT_STREAM or VIDEO_SETUP_HW_OPEN_FAILED (the caller closes the decoder), or
// HARDWARE_DECODER_UNAVAILABLE.
int OpenHardwareDecoder(HWND window, int hevc);

// Releases the hardware path of `context`: the DXVA2 module's objects, the record and the
// context's pointers to them. Only after the decoder was closed and the render thread dropped
// its frame: nothing handed out by the module may be referenced any more.
void CloseHardwarePath(AVCodecContext* context);

// The context's get_format on the hardware path: always the DXVA2 surface format. A stream
// larger than the pool's surfaces gets a new pool at its size first.
enum AVPixelFormat GetDxva2Format(AVCodecContext* context, const enum AVPixelFormat* formats);
