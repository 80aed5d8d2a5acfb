// The record of the hardware decoding path: one per decoder opening, allocated zero-filled by
// the opening of the decoder and hung on the decoder context's opaque pointer. The DXVA2
// module fills its context and its three hooks.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

struct Dxva2Context;

enum HwAccelKind {
  HWACCEL_AUTO = 1,   // the module's failure messages go out at verbose level only
  HWACCEL_DXVA2 = 3,  // set once the decoder has asked for the surface format
};

typedef void (*InputStreamUninit)(AVCodecContext* context);
typedef int (*InputStreamGetBuffer)(AVCodecContext* context, AVFrame* frame, int flags);
typedef int (*InputStreamPresent)(AVCodecContext* context, AVFrame* frame);

struct InputStream {
  AVCodecContext* decoderContext;
  const AVCodec* decoder;
  int hwaccelKind;
  // A decimal name chooses the adapter by its ordinal; any other name means adapter 0.
  const char* deviceName;
  int activeHwaccelKind;
  Dxva2Context* dxva2Context;
  InputStreamUninit uninit;
  InputStreamGetBuffer getBuffer;
  InputStreamPresent present;
  enum AVPixelFormat hwaccelPixelFormat;
};
