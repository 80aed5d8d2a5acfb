#include "video_decoder_hardware.h"

#include <stdlib.h>

#include "ffmpeg_dxva2.h"
#include "hardware_probe.h"
#include "log_file.h"

InputStream* g_inputStream = nullptr;

static LONG volatile s_hardwarePathLost = 0;

bool TakeHardwarePathLost(void) { return InterlockedExchange(&s_hardwarePathLost, 0) != 0; }

void CloseHardwarePath(AVCodecContext* context) {
  InputStream* record = g_inputStream;
  if (record == nullptr) return;
  if (record->uninit != nullptr) record->uninit(context);
  if (context->opaque == record) context->opaque = nullptr;
  context->get_buffer2 = avcodec_default_get_buffer2;
  context->get_format = avcodec_default_get_format;
  free(record);
  g_inputStream = nullptr;
}

HardwareOpenResult OpenHardwareDecoder(AVCodecContext* context, const AVCodec* decoder,
                                       HWND window, int hevc) {
  InterlockedExchange(&s_hardwarePathLost, 0);
  context->thread_count = 1;
  InputStream* record = static_cast<InputStream*>(calloc(1, sizeof(InputStream)));
  if (record == nullptr) {
    OnLogMessage("malloc InputStream failed \n");
    return HARDWARE_DECODER_NO_RECORD;
  }
  record->decoderContext = context;
  record->decoder = decoder;
  record->hwaccelKind = HWACCEL_AUTO;
  record->deviceName = "dxva2";
  record->activeHwaccelKind = HWACCEL_AUTO;
  context->opaque = record;
  g_inputStream = record;

  int result = Dxva2Init(context, window);
  if (result < 0) {
    // Nothing of the hardware path may stay: its device on the same window would sit beside
    // the software presenter's for the life of the decoder.
    OnLogMessage("DXVA2 set-up failed (%d), decode in software \n", result);
    CloseHardwarePath(context);
    g_hwDecode = 0;
    return HARDWARE_DECODER_UNAVAILABLE;
  }

  context->get_buffer2 = record->getBuffer;
  context->get_format = GetDxva2Format;
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // With one decoding thread every callback runs on the thread that decodes.
  context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  context->pix_fmt = AV_PIX_FMT_DXVA2_VLD;
  // This FFmpeg always hands out reference-counted frames and needs no edge emulation.
  if (avcodec_open2(context, decoder, nullptr) != 0) {
    OnLogMessage("hw avcodec_open2() failed \n");
    return HARDWARE_DECODER_OPEN_FAILED;
  }
  SetWindowTextW(window, hevc ? L"Norvex(HW-HEVC)" : L"Norvex(HW-AVC)");
  return HARDWARE_DECODER_OPENED;
}

enum AVPixelFormat GetDxva2Format(AVCodecContext* context, const enum AVPixelFormat* formats) {
  InputStream* record = static_cast<InputStream*>(context->opaque);
  if (record == nullptr) return AV_PIX_FMT_NONE;
  record->activeHwaccelKind = HWACCEL_DXVA2;
  record->hwaccelPixelFormat = AV_PIX_FMT_DXVA2_VLD;
  Dxva2Context* dxva2 = record->dxva2Context;
  if (dxva2 != nullptr && (static_cast<uint32_t>(context->coded_width) > dxva2->surfaceWidth ||
                           static_cast<uint32_t>(context->coded_height) > dxva2->surfaceHeight)) {
    OnLogMessage("stream of %dx%d is larger than the DXVA2 surfaces of %ux%u, new surfaces \n",
                 context->coded_width, context->coded_height, dxva2->surfaceWidth,
                 dxva2->surfaceHeight);
    if (dxva2->decoder != nullptr) Dxva2DestroyDecoder(context);
    if (Dxva2CreateDecoder(context) < 0) {
      // The old pool is gone and no new one can be made: this decoder decodes nothing more.
      OnLogMessage("no DXVA2 surfaces for a stream of %dx%d, decode in software \n",
                   context->coded_width, context->coded_height);
      InterlockedExchange(&s_hardwarePathLost, 1);
      return AV_PIX_FMT_NONE;
    }
  }
  return AV_PIX_FMT_DXVA2_VLD;
}
