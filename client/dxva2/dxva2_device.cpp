// The device side of the DXVA2 module: its Direct3D 9 device on the streaming window with the
// device manager and the decoder service, set up once per decoder context and released again.
#include "ffmpeg_dxva2.h"

#include <stdio.h>
#include <stdlib.h>

extern "C" {
#include <libavcodec/dxva2.h>
#include <libavutil/mem.h>
}

#include "dxva2_log.h"
#include "dxva2_platform.h"
#include "input_stream.h"

// The present parameters are kept process-wide. FillPresentParams refills them for each device
// that is created.
D3DPRESENT_PARAMETERS g_dxva2PresentParams = {};
SRWLOCK g_dxva2Lock = SRWLOCK_INIT;

namespace {

// Signatures of the two entry points, which are looked up at run time rather than linked.
typedef IDirect3D9*(WINAPI* Direct3DCreate9Fn)(UINT sdkVersion);
typedef HRESULT(WINAPI* CreateDeviceManagerFn)(UINT* resetToken,
                                                IDirect3DDeviceManager9** manager);

const DWORD kDeviceMultithreaded = D3DCREATE_MULTITHREADED;  // every device: several threads
                                                             // may touch it

template <typename T>
void Release(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

InputStream* RecordOf(AVCodecContext* context) {
  return static_cast<InputStream*>(context->opaque);
}

// The failure path of every step after the context exists.
int FailAlloc(AVCodecContext* context, const char* message) {
  if (message != nullptr) Dxva2Log(RecordOf(context), "%s", message);
  Dxva2Uninit(context);
  return AVERROR(EINVAL);
}

// Hardware vertex processing is used only when the HAL caps report hardware T&L. FPU_PRESERVE is
// added only when the caps could be read.
DWORD BehaviourFlags(IDirect3D9* d3d) {
  D3DCAPS9 caps;
  if (FAILED(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) {
    return D3DCREATE_SOFTWARE_VERTEXPROCESSING | kDeviceMultithreaded;
  }
  DWORD processing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                         ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                         : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  return processing | kDeviceMultithreaded | D3DCREATE_FPU_PRESERVE;
}

void FillPresentParams(const D3DDISPLAYMODE& mode, HWND window) {
  // Zeroing first leaves every field not set below, such as the back buffer size, at 0.
  ZeroMemory(&g_dxva2PresentParams, sizeof g_dxva2PresentParams);
  // Width and height 0: the client area of the window at device creation.
  g_dxva2PresentParams.BackBufferFormat = mode.Format;
  // Direct3D 9 treats a back buffer count of 0 as 1.
  g_dxva2PresentParams.BackBufferCount = 0;
  g_dxva2PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
  g_dxva2PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  g_dxva2PresentParams.hDeviceWindow = window;
  g_dxva2PresentParams.Windowed = TRUE;
  g_dxva2PresentParams.EnableAutoDepthStencil = FALSE;
  g_dxva2PresentParams.Flags = D3DPRESENTFLAG_VIDEO;
  g_dxva2PresentParams.FullScreen_RefreshRateInHz = 0;
  // Presents do not wait for the vertical blank.
  g_dxva2PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
}

}  // namespace

int Dxva2Alloc(AVCodecContext* context, HWND window) {
  InputStream* record = RecordOf(context);
  // calloc leaves every pointer null, so Dxva2Uninit can run after a failure at any step.
  Dxva2Context* dxva2 = static_cast<Dxva2Context*>(calloc(1, sizeof(Dxva2Context)));
  if (dxva2 == nullptr) return AVERROR(ENOMEM);
  // The handle starts out as INVALID_HANDLE_VALUE, because that is the value Dxva2Uninit treats as
  // "no handle open".
  dxva2->deviceHandle = INVALID_HANDLE_VALUE;
  record->dxva2Context = dxva2;
  // The hooks are installed at once; Dxva2Uninit clears them again.
  record->uninit = Dxva2Uninit;
  record->getBuffer = Dxva2GetBuffer;
  record->present = Dxva2PresentFrame;

  // Libraries, entry points and the decoder service are all reached through g_dxva2Platform.
  const Dxva2Platform& platform = g_dxva2Platform;
  dxva2->d3dLibrary = platform.loadLibrary(L"d3d9.dll");
  if (dxva2->d3dLibrary == nullptr) return FailAlloc(context, "Failed to load D3D9 library\n");
  dxva2->dxva2Library = platform.loadLibrary(L"dxva2.dll");
  if (dxva2->dxva2Library == nullptr) return FailAlloc(context, "Failed to load DXVA2 library\n");
  Direct3DCreate9Fn createD3D = reinterpret_cast<Direct3DCreate9Fn>(
      platform.getProcAddress(dxva2->d3dLibrary, "Direct3DCreate9"));
  if (createD3D == nullptr) return FailAlloc(context, "Failed to locate Direct3DCreate9\n");
  CreateDeviceManagerFn createManager = reinterpret_cast<CreateDeviceManagerFn>(
      platform.getProcAddress(dxva2->dxva2Library, "DXVA2CreateDirect3DDeviceManager9"));
  if (createManager == nullptr) {
    return FailAlloc(context, "Failed to locate DXVA2CreateDirect3DDeviceManager9\n");
  }
  dxva2->d3d = createD3D(D3D_SDK_VERSION);
  if (dxva2->d3d == nullptr) return FailAlloc(context, "Failed to create IDirect3D object\n");

  UINT adapter = D3DADAPTER_DEFAULT;
  if (record->deviceName != nullptr) {
    // The device name is read as an adapter index. Text that atoi cannot parse gives 0, which is
    // D3DADAPTER_DEFAULT.
    adapter = static_cast<UINT>(atoi(record->deviceName));
    printf("Using HWAccel device %d\n", static_cast<int>(adapter));
  }
  D3DDISPLAYMODE mode = {};
  dxva2->d3d->GetAdapterDisplayMode(adapter, &mode);
  FillPresentParams(mode, window);
  HRESULT hr = dxva2->d3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window,
                                        BehaviourFlags(dxva2->d3d), &g_dxva2PresentParams,
                                        &dxva2->device);
  if (FAILED(hr)) {
    // Cleared so that Release skips a device that was never created.
    dxva2->device = nullptr;
    return FailAlloc(context, "Failed to create Direct3D device\n");
  }

  UINT resetToken = 0;
  hr = createManager(&resetToken, &dxva2->deviceManager);
  if (FAILED(hr)) {
    dxva2->deviceManager = nullptr;
    return FailAlloc(context, "Failed to create Direct3D device manager\n");
  }
  // The reset token from the manager's creation binds this device to that manager.
  hr = dxva2->deviceManager->ResetDevice(dxva2->device, resetToken);
  if (FAILED(hr)) return FailAlloc(context, "Failed to bind Direct3D device to device manager\n");
  // Dxva2Uninit closes this handle before it releases the manager.
  hr = dxva2->deviceManager->OpenDeviceHandle(&dxva2->deviceHandle);
  if (FAILED(hr)) {
    dxva2->deviceHandle = INVALID_HANDLE_VALUE;
    return FailAlloc(context, "Failed to open device handle\n");
  }
  hr = platform.getDecoderService(dxva2->device, dxva2->deviceManager, dxva2->deviceHandle,
                                  &dxva2->decoderService);
  if (FAILED(hr) || dxva2->decoderService == nullptr) {
    dxva2->decoderService = nullptr;
    return FailAlloc(context, "Failed to create IDirectXVideoDecoderService\n");
  }

  // av_mallocz zeroes the dxva_context; Dxva2CreateDecoder fills it later.
  context->hwaccel_context = av_mallocz(sizeof(dxva_context));
  if (context->hwaccel_context == nullptr) return FailAlloc(context, nullptr);
  return 0;
}

int Dxva2Init(AVCodecContext* context, HWND window) {
  InputStream* record = RecordOf(context);
  // The device is set up once per context, and later calls reuse it.
  if (record->dxva2Context == nullptr) {
    int result = Dxva2Alloc(context, window);
    if (result < 0) return result;
  }
  // DXVA2 decodes up to High; a profile not yet known passes.
  if (context->codec_id == AV_CODEC_ID_H264 &&
      (context->profile & ~FF_PROFILE_H264_CONSTRAINED) > FF_PROFILE_H264_HIGH) {
    Dxva2Log(record, "Unsupported H.264 profile for DXVA2 HWAccel: %d\n", context->profile);
    return AVERROR(EINVAL);
  }
  // A previous decoder is destroyed before the new one is created, so its surfaces are not left
  // held.
  if (record->dxva2Context->decoder != nullptr) Dxva2DestroyDecoder(context);
  int result = Dxva2CreateDecoder(context);
  if (result < 0) {
    Dxva2Log(record, "Error creating the DXVA2 decoder\n");
    return result;
  }
  return 0;
}

void Dxva2Uninit(AVCodecContext* context) {
  InputStream* record = RecordOf(context);
  Dxva2Context* dxva2 = record->dxva2Context;
  // The hooks are cleared first, so nothing reaches this context through the record afterwards.
  record->uninit = nullptr;
  record->getBuffer = nullptr;
  record->present = nullptr;
  if (dxva2 != nullptr) {
    if (dxva2->decoder != nullptr) Dxva2DestroyDecoder(context);
    Release(dxva2->decoderService);
    // The device handle is closed while its manager still exists.
    if (dxva2->deviceManager != nullptr && dxva2->deviceHandle != INVALID_HANDLE_VALUE) {
      dxva2->deviceManager->CloseDeviceHandle(dxva2->deviceHandle);
      dxva2->deviceHandle = INVALID_HANDLE_VALUE;
    }
    Release(dxva2->deviceManager);
    Release(dxva2->device);
    Release(dxva2->d3d);
    // The libraries are freed only after every object from them has been released.
    if (dxva2->d3dLibrary != nullptr) FreeLibrary(dxva2->d3dLibrary);
    if (dxva2->dxva2Library != nullptr) FreeLibrary(dxva2->dxva2Library);
    free(dxva2);
    record->dxva2Context = nullptr;
  }
  // av_freep frees the dxva_context and nulls the pointer, so a later init allocates a fresh one.
  av_freep(&context->hwaccel_context);
}
