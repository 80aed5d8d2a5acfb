// The platform calls of the DXVA2 module that tests stand in for. Each is a plain function
// pointer with the platform's own as default; nothing else of the module is replaced.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>

#include "video_test_settings.h"  // GetDecoderServiceFn

struct Dxva2Platform {
  // The libraries and entry points of the decoding device.
  HMODULE(WINAPI* loadLibrary)(LPCWSTR name);
  FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
  // The probe's Direct3D object, linked at load time.
  IDirect3D9*(WINAPI* direct3DCreate9)(UINT sdkVersion);
  // The platform's own service, unless DecoderServiceOverride names another.
  GetDecoderServiceFn getDecoderService;
  // IDirect3DDevice9::Present of a decoded picture; the only place a lost device shows.
  HRESULT (*present)(IDirect3DDevice9* device);
};

extern const Dxva2Platform kDefaultDxva2Platform;
extern Dxva2Platform g_dxva2Platform;
