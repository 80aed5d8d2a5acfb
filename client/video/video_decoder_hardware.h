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

// What OpenHardwareDecoder leads to. The opening of the decoder (video_decoder_open.h) turns
// them into its own set-up results.
enum HardwareOpenResult {
  HARDWARE_DECODER_OPENED = 0,  // opened, window title set
  // DXVA2 cannot be set up here. Nothing of the hardware path is left then, g_hwDecode is 0,
  // and the caller goes on in software on the same (unopened) decoder context.
  HARDWARE_DECODER_UNAVAILABLE = -1,
  HARDWARE_DECODER_NO_RECORD = -2,    // no memory for the InputStream record
  HARDWARE_DECODER_OPEN_FAILED = -3,  // FFmpeg would not open it; the caller closes the decoder
};

// Opens `context` (allocated for `decoder`, not yet opened) on the hardware path for `window`.
HardwareOpenResult OpenHardwareDecoder(AVCodecContext* context, const AVCodec* decoder,
                                       HWND window, int hevc);

// Releases the hardware path of `context`: the DXVA2 module's objects, the record and the
// context's pointers to them. Only after the decoder was closed and the render thread dropped
// its frame: nothing handed out by the module may be referenced any more.
void CloseHardwarePath(AVCodecContext* context);

// The context's get_format on the hardware path: always the DXVA2 surface format. A stream
// larger than the pool's surfaces gets a new pool at its size first; when that cannot be made
// there is no format, and the hardware path is lost (below).
enum AVPixelFormat GetDxva2Format(AVCodecContext* context, const enum AVPixelFormat* formats);

// True once after the hardware path was lost while decoding: the decoder that was opened in
// hardware cannot decode any further frame, and is to be opened again in software. Each
// opening in hardware starts without it.
bool TakeHardwarePathLost(void);
