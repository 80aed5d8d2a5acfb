// Frame buffers for FFmpeg out of the decoder's surface pool.
#include "ffmpeg_dxva2.h"

#include <stdlib.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "dxva2_log.h"
#include "input_stream.h"

namespace {

// Every buffer request comes through the format callback that only ever answers the DXVA2
// surface format; a request in any other format means the decoder and this module disagree on
// what a frame is, and nothing sound can be handed out.
void AbortOnWrongFormat(const AVFrame* frame, int line) {
  av_log(nullptr, AV_LOG_PANIC, "Assertion %s failed at %s:%d\n",
         "frame->format == AV_PIX_FMT_DXVA2_VLD", "ffmpeg_dxva2", line);
  abort();
}

// Among the free surfaces the one handed out longest ago; the lowest index on equal ages.
int OldestFreeSurface(const Dxva2Context* dxva2) {
  int chosen = -1;
  for (uint32_t i = 0; i < dxva2->surfaceCount; i++) {
    const Dxva2SurfaceInfo& info = dxva2->surfaceInfos[i];
    if (info.inUse) continue;
    if (chosen < 0 || info.age < dxva2->surfaceInfos[chosen].age) chosen = static_cast<int>(i);
  }
  return chosen;
}

}  // namespace

int Dxva2GetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  if (frame->format != AV_PIX_FMT_DXVA2_VLD) AbortOnWrongFormat(frame, __LINE__);
  InputStream* record = static_cast<InputStream*>(context->opaque);
  Dxva2Context* dxva2 = record->dxva2Context;

  // A picture larger than the surfaces would be decoded past their ends. The format callback
  // makes the pool anew when the stream's size grows; until it has, such a frame is refused.
  if (frame->width <= 0 || frame->height <= 0 ||
      static_cast<uint32_t>(frame->width) > dxva2->surfaceWidth ||
      static_cast<uint32_t>(frame->height) > dxva2->surfaceHeight) {
    av_log(nullptr, AV_LOG_ERROR, "DXVA2 surfaces of %ux%u cannot hold a %dx%d frame\n",
           dxva2->surfaceWidth, dxva2->surfaceHeight, frame->width, frame->height);
    return AVERROR(EINVAL);
  }

  int index = OldestFreeSurface(dxva2);
  if (index < 0) {
    av_log(nullptr, AV_LOG_ERROR, "No free DXVA2 surface!\n");
    return AVERROR(ENOMEM);
  }
  Dxva2SurfaceWrapper* wrapper =
      static_cast<Dxva2SurfaceWrapper*>(av_mallocz(sizeof(Dxva2SurfaceWrapper)));
  if (wrapper == nullptr) return AVERROR(ENOMEM);
  IDirect3DSurface9* surface = dxva2->surfaces[index];
  frame->buf[0] = av_buffer_create(reinterpret_cast<uint8_t*>(surface), 0, Dxva2ReleaseBuffer,
                                   wrapper, AV_BUFFER_FLAG_READONLY);
  if (frame->buf[0] == nullptr) {
    av_free(wrapper);
    return AVERROR(ENOMEM);
  }
  wrapper->context = dxva2;
  wrapper->surface = surface;
  surface->AddRef();
  wrapper->decoder = dxva2->decoder;
  wrapper->decoder->AddRef();

  dxva2->surfaceInfos[index].inUse = 1;
  dxva2->surfaceInfos[index].age = dxva2->ageCounter++;
  frame->data[3] = reinterpret_cast<uint8_t*>(surface);
  return 0;
}

void Dxva2ReleaseBuffer(void* opaque, uint8_t* data) {
  Dxva2SurfaceWrapper* wrapper = static_cast<Dxva2SurfaceWrapper*>(opaque);
  Dxva2Context* dxva2 = wrapper->context;
  // A pool destroyed or made anew meanwhile no longer holds the surface: only the references
  // go.
  for (uint32_t i = 0; i < dxva2->surfaceCount; i++) {
    if (dxva2->surfaces[i] == wrapper->surface) {
      dxva2->surfaceInfos[i].inUse = 0;
      break;
    }
  }
  wrapper->surface->Release();
  wrapper->decoder->Release();
  av_free(wrapper);
}
