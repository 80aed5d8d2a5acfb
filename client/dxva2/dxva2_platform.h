// The platform calls of the DXVA2 module that tests stand in for. Each is a plain function
// pointer with the platform's own as default; nothing else of the module is replaced.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>

// Where the decoder service of a device comes from. With a device manager it is the manager's
// GetVideoService on the opened handle (the decoding device); without, DXVA2CreateVideoService
// on the device (the start-up probe's throw-away device).
typedef HRESULT (*GetDecoderServiceFn)(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                                       HANDLE deviceHandle, IDirectXVideoDecoderService** service);

struct Dxva2Platform {
  // The libraries and entry points of the decoding device.
  HMODULE(WINAPI* loadLibrary)(LPCWSTR name);
  FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
  // The probe's Direct3D object, linked at load time.
  IDirect3D9*(WINAPI* direct3DCreate9)(UINT sdkVersion);
  GetDecoderServiceFn getDecoderService;
  // IDirect3DDevice9::Present of a decoded picture; the only place a lost device shows.
  HRESULT (*present)(IDirect3DDevice9* device);
};

extern const Dxva2Platform kDefaultDxva2Platform;
extern Dxva2Platform g_dxva2Platform;

// Test setting KESTRIO_TEST_DXVA2_SERVICE_DLL: the path of a DLL whose export
// "GetDecoderService" (a GetDecoderServiceFn, cdecl) replaces the platform's decoder service for
// the whole run. Read once, at the first request for a decoder service; a normal run never sets
// it. A DLL that cannot be loaded, or lacks the export, leaves the platform's service in place.
#define DXVA2_SERVICE_DLL_ENV_VAR "KESTRIO_TEST_DXVA2_SERVICE_DLL"
#define DXVA2_SERVICE_DLL_EXPORT "GetDecoderService"
