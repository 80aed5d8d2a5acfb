/*
 * Asks the driver, once, which DXVA2 decoders it offers. It creates a temporary Direct3D 9 device
 * on g_mainWnd, gets a decoder service through g_dxva2Platform, lists the device's decoder GUIDs
 * and classifies them. g_hwDecode is set from that class; the return value reports HEVC Main10
 * alone. Every object made along the way is released before returning.
 */
#include "hardware_probe.h"

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>

#include "client_window.h"
#include "dxva2_modes.h"
#include "dxva2_platform.h"

int g_hwDecode = 0;
int g_hevcDecodable = 0;

namespace {

// Order does not matter here: any one match counts.
const GUID* const kH264Decoders[] = {&kDxva2ModeH264_E, &kDxva2ModeH264_F, &kDxva2ModeIntelH264};

bool Lists(const GUID* guids, UINT count, const GUID& guid) {
  for (UINT i = 0; i < count; i++) {
    if (IsEqualGUID(guids[i], guid)) return true;
  }
  return false;
}

bool ListsH264Decoder(const GUID* guids, UINT count) {
  for (UINT i = 0; i < count; i++) {
    for (const GUID* decoder : kH264Decoders) {
      if (IsEqualGUID(guids[i], *decoder)) return true;
    }
  }
  return false;
}

// 1 with HEVC Main10, 0 with only an H.264 decoder, -1 with neither.
int Classify(const GUID* guids, UINT count) {
  // Main10 is checked first, so a device listing both it and an H.264 decoder gives 1; HEVC Main
  // without any H.264 decoder gives -1.
  if (Lists(guids, count, kDxva2ModeHEVC_VLD_Main10)) return 1;
  return ListsH264Decoder(guids, count) ? 0 : -1;
}

}  // namespace

int ProbeDxva2Support(void) {
  const Dxva2Platform& platform = g_dxva2Platform;
  // Goes through the platform table, so a replacement can return null and exercise the failure
  // path.
  IDirect3D9* d3d = platform.direct3DCreate9(D3D_SDK_VERSION);
  if (d3d == nullptr) {
    g_hwDecode = 0;
    return 0;
  }
  D3DDISPLAYMODE mode = {};
  d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS params = {};
  params.BackBufferWidth = 1024;
  params.BackBufferHeight = 768;
  params.BackBufferFormat = mode.Format;
  params.BackBufferCount = 0;
  params.MultiSampleType = D3DMULTISAMPLE_NONE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = nullptr;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = FALSE;
  params.Flags = 0;
  params.FullScreen_RefreshRateInHz = 0;
  params.PresentationInterval = 0;

  // Stays -1 on every failure path, which ends as g_hwDecode 0 and result 0.
  int found = -1;
  IDirect3DDevice9* device = nullptr;
  IDirectXVideoDecoderService* service = nullptr;
  GUID* guids = nullptr;
  UINT count = 0;
  // Each step runs only when the one before succeeded. A failed step nulls its pointer, so the
  // cleanup below skips it.
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_mainWnd,
                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device))) {
    device = nullptr;
  } else if (FAILED(platform.getDecoderService(device, nullptr, nullptr, &service))) {
    service = nullptr;
  } else if (service != nullptr) {
    if (FAILED(service->GetDecoderDeviceGuids(&count, &guids))) {
      guids = nullptr;  // nothing of a failed call is freed
    } else if (guids != nullptr) {
      found = Classify(guids, count);
    }
  }

  // Released whether or not the probe succeeded; CoTaskMemFree accepts a null list.
  if (device != nullptr) device->Release();
  d3d->Release();
  if (service != nullptr) service->Release();
  CoTaskMemFree(guids);
  // Worked mapping: only H.264 listed gives found 0, so g_hwDecode is 1 and the result is 0;
  // Main10 listed gives 1 and 1.
  g_hwDecode = found >= 0 ? 1 : 0;
  return found == 1 ? 1 : 0;
}
