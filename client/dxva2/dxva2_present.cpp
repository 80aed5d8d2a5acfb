// Showing a decoded surface in the streaming window through the module's own device.
#include "ffmpeg_dxva2.h"

#include "dxva2_platform.h"
#include "input_stream.h"

namespace {

LONG Smaller(LONG a, LONG b) { return a < b ? a : b; }

}  // namespace

int Dxva2PresentFrame(AVCodecContext* context, AVFrame* frame) {
  Dxva2Context* dxva2 = static_cast<InputStream*>(context->opaque)->dxva2Context;
  IDirect3DDevice9* device = dxva2->device;
  IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(frame->data[3]);

  // The picture is what the frame holds and the surface can hold: never the rows and columns
  // the alignment adds, and never outside the surface whatever the screen's size is now.
  RECT source = {0, 0, Smaller(frame->width, static_cast<LONG>(dxva2->surfaceWidth)),
                 Smaller(frame->height, static_cast<LONG>(dxva2->surfaceHeight))};

  AcquireSRWLockExclusive(&g_dxva2Lock);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, 0, 0, 0), 1.0f, 0);
  device->BeginScene();
  IDirect3DSurface9* backBuffer = nullptr;
  if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    // The whole back buffer, which keeps the client size of the device's creation; the present
    // stretches it over the client area as it is now. The reference goes at once, so that a
    // device released by the module's teardown is really gone.
    D3DSURFACE_DESC target = {};
    backBuffer->GetDesc(&target);
    RECT destination = {0, 0, static_cast<LONG>(target.Width), static_cast<LONG>(target.Height)};
    device->StretchRect(surface, &source, backBuffer, &destination, D3DTEXF_LINEAR);
    backBuffer->Release();
  }
  device->EndScene();
  HRESULT presented = g_dxva2Platform.present(device);
  ReleaseSRWLockExclusive(&g_dxva2Lock);
  return presented == D3DERR_DEVICELOST ? DXVA2_ERROR_DEVICE_LOST : 0;
}
