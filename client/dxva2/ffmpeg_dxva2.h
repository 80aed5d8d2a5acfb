// The DXVA2 module: FFmpeg's H.264 and HEVC decoders decode straight into DXVA2 surfaces of a
// Direct3D 9 device of the module's own on the streaming window, which also shows them. It
// keeps FFmpeg's conventions rather than the client's: results are 0 or a negative AVERROR,
// and failures are told to FFmpeg's log (av_log), not to the client's log file.
//
// Everything runs on the thread that owns the decoder: the one that opens it, then the render
// thread, inside the decoding calls and frame releases it makes.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

struct InputStream;

struct Dxva2SurfaceInfo {
  int32_t inUse;
  uint64_t age;  // the age counter's value when the surface was last handed out
};

// One per decoder context, owned by its InputStream record.
struct Dxva2Context {
  HMODULE d3dLibrary;
  HMODULE dxva2Library;
  HANDLE deviceHandle;  // INVALID_HANDLE_VALUE until opened
  IDirect3D9* d3d;
  IDirect3DDevice9* device;  // decodes and presents
  IDirect3DDeviceManager9* deviceManager;
  IDirectXVideoDecoderService* decoderService;
  IDirectXVideoDecoder* decoder;  // null while no DXVA2 decoder exists
  GUID decoderGuid;
  DXVA2_ConfigPictureDecode config;  // FFmpeg reads it through its hardware context
  IDirect3DSurface9** surfaces;
  Dxva2SurfaceInfo* surfaceInfos;
  uint32_t surfaceCount;
  uint64_t ageCounter;
  // Size of every surface of the pool: no frame larger than this is decoded into it, and
  // nothing outside it is ever shown.
  uint32_t surfaceWidth;
  uint32_t surfaceHeight;
};

// Accompanies every frame buffer handed to FFmpeg. Its references keep the surface and the
// DXVA2 decoder alive for as long as a frame uses them, past the pool and the decoder.
struct Dxva2SurfaceWrapper {
  Dxva2Context* context;
  IDirect3DSurface9* surface;
  IDirectXVideoDecoder* decoder;
};

// Set-up on the decoder context whose opaque pointer is its InputStream, before the decoder is
// opened: the device (once), then the decoder for the context's codec and coded size. A
// context that already decodes gets its decoder made anew. 0, AVERROR(ENOMEM) or
// AVERROR(EINVAL); on a failure after the device was made, the context stays attached (device
// ready) and Dxva2Uninit releases it.
int Dxva2Init(AVCodecContext* context, HWND window);
int Dxva2Alloc(AVCodecContext* context, HWND window);
int Dxva2CreateDecoder(AVCodecContext* context);
int Dxva2GetDecoderConfiguration(AVCodecContext* context, const GUID& decoderGuid,
                                 const DXVA2_VideoDesc& description,
                                 DXVA2_ConfigPictureDecode* configuration);
void Dxva2DestroyDecoder(AVCodecContext* context);
// Releases everything and detaches it from the record. Only when no frame buffer that
// Dxva2GetBuffer handed out is still referenced: close the FFmpeg decoder and drop every frame
// first.
void Dxva2Uninit(AVCodecContext* context);

// The decoder's get_buffer2: a free surface of the pool, the longest unused first.
int Dxva2GetBuffer(AVCodecContext* context, AVFrame* frame, int flags);
// av_buffer_create's free callback for the buffers of Dxva2GetBuffer.
void Dxva2ReleaseBuffer(void* opaque, uint8_t* data);

// Shows a decoded frame stretched over the device's back buffer. 0, or
// DXVA2_ERROR_DEVICE_LOST when Direct3D reports the device lost: the caller then has the
// decoder and this module rebuilt once the current render pass has ended.
int Dxva2PresentFrame(AVCodecContext* context, AVFrame* frame);
#define DXVA2_ERROR_DEVICE_LOST FFERRTAG('D', 'L', 'S', 'T')

// The device's presentation parameters, for the whole program.
extern D3DPRESENT_PARAMETERS g_dxva2PresentParams;
// Held from the clearing of the back buffer to the present; one lock for the life of the
// program, so no set-up or teardown ever makes or destroys it.
extern SRWLOCK g_dxva2Lock;
