/*
 * Builds the table of platform entry points the DXVA2 module calls, plus the mutable copy it calls
 * them through. The decoder-service slot goes through DefaultDecoderService, which defers to an
 * override when one is set.
 */
#include "dxva2_platform.h"

namespace {

HRESULT PlatformDecoderService(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                               HANDLE deviceHandle, IDirectXVideoDecoderService** service) {
  // With a device manager, the service comes through the manager's device handle; otherwise it is
  // created directly on the device.
  if (manager != nullptr) {
    return manager->GetVideoService(deviceHandle, IID_IDirectXVideoDecoderService,
                                    reinterpret_cast<void**>(service));
  }
  return DXVA2CreateVideoService(device, IID_IDirectXVideoDecoderService,
                                 reinterpret_cast<void**>(service));
}

HRESULT DefaultDecoderService(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                              HANDLE deviceHandle, IDirectXVideoDecoderService** service) {
  // The override is read on every call, so setting or clearing it later takes effect at the next
  // service request.
  GetDecoderServiceFn chosen = DecoderServiceOverride();
  if (chosen == nullptr) chosen = PlatformDecoderService;
  return chosen(device, manager, deviceHandle, service);
}

HRESULT PlatformPresent(IDirect3DDevice9* device) {
  return device->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

const Dxva2Platform kDefaultDxva2Platform = {
    LoadLibraryW, GetProcAddress, Direct3DCreate9, DefaultDecoderService, PlatformPresent,
};

// Starts as a copy of the defaults; assigning kDefaultDxva2Platform back restores every entry.
Dxva2Platform g_dxva2Platform = kDefaultDxva2Platform;
