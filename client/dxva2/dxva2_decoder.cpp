// The decoder side of the DXVA2 module: the mode and configuration for the codec, the pool of
// decoder surfaces, the DXVA2 decoder, and FFmpeg's hardware context pointing at them.
#include "ffmpeg_dxva2.h"

#include <stdlib.h>

extern "C" {
#include <libavcodec/dxva2.h>
}

#include "dxva2_log.h"
#include "dxva2_modes.h"
#include "input_stream.h"

namespace {

// The codec context's opaque pointer carries the client's InputStream record.
InputStream* RecordOf(AVCodecContext* context) {
  return static_cast<InputStream*>(context->opaque);
}

// This is the render-target query handed to ChooseDxva2Mode, with the decoder service passed
// through as void*.
bool ServiceRenderTargets(void* service, const GUID& guid, D3DFORMAT** formats, UINT* count) {
  HRESULT hr = static_cast<IDirectXVideoDecoderService*>(service)->GetDecoderRenderTargets(
      guid, count, formats);
  return SUCCEEDED(hr);
}

// Logs the message, tears down whatever part of the decoder exists, and returns EINVAL.
int FailCreate(AVCodecContext* context, const char* message) {
  Dxva2Log(RecordOf(context), "%s", message);
  Dxva2DestroyDecoder(context);
  return AVERROR(EINVAL);
}

// The thread count matters only under frame threading; otherwise 0 goes to Dxva2SurfaceCount.
int FrameThreads(const AVCodecContext* context) {
  return (context->active_thread_type & FF_THREAD_FRAME) ? context->thread_count : 0;
}

}  // namespace

int Dxva2GetDecoderConfiguration(AVCodecContext* context, const GUID& decoderGuid,
                                 const DXVA2_VideoDesc& description,
                                 DXVA2_ConfigPictureDecode* configuration) {
  InputStream* record = RecordOf(context);
  IDirectXVideoDecoderService* service = record->dxva2Context->decoderService;
  UINT count = 0;
  DXVA2_ConfigPictureDecode* configs = nullptr;
  // The service allocates `configs`. It is released with CoTaskMemFree whether or not a
  // configuration is chosen.
  HRESULT hr = service->GetDecoderConfigurations(decoderGuid, &description, nullptr, &count,
                                                 &configs);
  if (FAILED(hr)) {
    Dxva2Log(record, "Unable to retrieve decoder configurations\n");
    return AVERROR(EINVAL);
  }
  int best = ChooseDxva2Configuration(configs, count, context->codec_id);
  // The chosen entry is copied out before the array is freed.
  if (best >= 0) *configuration = configs[best];
  CoTaskMemFree(configs);
  if (best < 0) {
    Dxva2Log(record, "No valid decoder configuration available\n");
    return AVERROR(EINVAL);
  }
  return 0;
}

int Dxva2CreateDecoder(AVCodecContext* context) {
  InputStream* record = RecordOf(context);
  Dxva2Context* dxva2 = record->dxva2Context;
  IDirectXVideoDecoderService* service = dxva2->decoderService;

  UINT guidCount = 0;
  GUID* guids = nullptr;
  if (FAILED(service->GetDecoderDeviceGuids(&guidCount, &guids))) {
    return FailCreate(context, "Failed to retrieve decoder device GUIDs\n");
  }
  const GUID* mode =
      ChooseDxva2Mode(context->codec_id, guids, guidCount, ServiceRenderTargets, service);
  // The GUID is copied before `guids` is freed, so it stays valid whatever `mode` points at.
  GUID decoderGuid = mode != nullptr ? *mode : GUID_NULL;
  CoTaskMemFree(guids);
  if (mode == nullptr) return FailCreate(context, "No decoder device for codec found\n");

  DXVA2_VideoDesc description = {};
  description.SampleWidth = static_cast<UINT>(context->coded_width);
  description.SampleHeight = static_cast<UINT>(context->coded_height);
  description.Format = static_cast<D3DFORMAT>(D3DFMT_NV12_FOURCC);
  DXVA2_ConfigPictureDecode configuration = {};
  int result = Dxva2GetDecoderConfiguration(context, decoderGuid, description, &configuration);
  if (result < 0) {
    Dxva2DestroyDecoder(context);
    return result;
  }

  unsigned alignment = Dxva2SurfaceAlignment(context->codec_id);
  // The surface count depends on the codec and, under frame threading, on the thread count.
  unsigned count = Dxva2SurfaceCount(context->codec_id, FrameThreads(context));
  dxva2->surfaces = static_cast<IDirect3DSurface9**>(calloc(count, sizeof(IDirect3DSurface9*)));
  dxva2->surfaceInfos = static_cast<Dxva2SurfaceInfo*>(calloc(count, sizeof(Dxva2SurfaceInfo)));
  if (dxva2->surfaces == nullptr || dxva2->surfaceInfos == nullptr) {
    return FailCreate(context, "Unable to allocate surface arrays\n");
  }
  unsigned width = AlignDxva2Size(static_cast<unsigned>(context->coded_width), alignment);
  unsigned height = AlignDxva2Size(static_cast<unsigned>(context->coded_height), alignment);
  // CreateSurface takes a number of back buffers and makes one more surface than that. Passing
  // count - 1 therefore fills all `count` slots; for example, 20 surfaces need 19.
  HRESULT hr = service->CreateSurface(width, height, count - 1,
                                      static_cast<D3DFORMAT>(D3DFMT_NV12_FOURCC),
                                      D3DPOOL_DEFAULT, 0, DXVA2_VideoDecoderRenderTarget,
                                      dxva2->surfaces, nullptr);
  if (FAILED(hr)) {
    // Whatever the service filled in before it failed is released with the arrays.
    Dxva2Log(record, "Failed to create %d video surfaces\n", static_cast<int>(count));
    dxva2->surfaceCount = count;
    Dxva2DestroyDecoder(context);
    return AVERROR(EINVAL);
  }
  // Size and count are recorded only after every surface exists.
  dxva2->surfaceCount = count;
  dxva2->surfaceWidth = width;
  dxva2->surfaceHeight = height;

  hr = service->CreateVideoDecoder(decoderGuid, &description, &configuration, dxva2->surfaces,
                                   count, &dxva2->decoder);
  if (FAILED(hr) || dxva2->decoder == nullptr) {
    // The pointer is cleared so that the teardown does not release a decoder that was never
    // created.
    dxva2->decoder = nullptr;
    return FailCreate(context, "Failed to create DXVA2 video decoder\n");
  }

  dxva2->decoderGuid = decoderGuid;
  dxva2->config = configuration;
  // Fills the zeroed dxva_context that Dxva2Alloc allocated. FFmpeg decodes into these surfaces
  // through it.
  dxva_context* hw = static_cast<dxva_context*>(context->hwaccel_context);
  hw->decoder = dxva2->decoder;
  // cfg points into the Dxva2Context, so it lives exactly as long as the decoder state.
  hw->cfg = &dxva2->config;
  hw->surface_count = dxva2->surfaceCount;
  hw->surface = dxva2->surfaces;
  hw->workaround = 0;
  // Only the Intel H.264 mode gets the ClearVideo workaround flag.
  if (IsEqualGUID(decoderGuid, kDxva2ModeIntelH264)) {
    hw->workaround |= FF_DXVA2_WORKAROUND_INTEL_CLEARVIDEO;
  }
  return 0;
}

// Handles a partly built decoder: null surface slots and a null decoder are skipped. Count, sizes
// and the age counter return to 0, so a later create starts afresh.
void Dxva2DestroyDecoder(AVCodecContext* context) {
  Dxva2Context* dxva2 = RecordOf(context)->dxva2Context;
  if (dxva2->surfaces != nullptr) {
    for (uint32_t i = 0; i < dxva2->surfaceCount; i++) {
      if (dxva2->surfaces[i] != nullptr) dxva2->surfaces[i]->Release();
    }
  }
  free(dxva2->surfaces);
  free(dxva2->surfaceInfos);
  dxva2->surfaces = nullptr;
  dxva2->surfaceInfos = nullptr;
  dxva2->surfaceCount = 0;
  dxva2->surfaceWidth = dxva2->surfaceHeight = 0;
  dxva2->ageCounter = 0;
  if (dxva2->decoder != nullptr) {
    dxva2->decoder->Release();
    dxva2->decoder = nullptr;
  }
  // FFmpeg must not reach the released decoder or surfaces through its hardware context.
  dxva_context* hw = static_cast<dxva_context*>(context->hwaccel_context);
  if (hw != nullptr) {
    hw->decoder = nullptr;
    hw->cfg = nullptr;
    hw->surface_count = 0;
    hw->surface = nullptr;
    hw->workaround = 0;
  }
}
