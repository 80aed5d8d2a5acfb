#include "dxva2_platform.h"

namespace {

HRESULT PlatformDecoderService(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                               HANDLE deviceHandle, IDirectXVideoDecoderService** service) {
  if (manager != nullptr) {
    return manager->GetVideoService(deviceHandle, IID_IDirectXVideoDecoderService,
                                    reinterpret_cast<void**>(service));
  }
  return DXVA2CreateVideoService(device, IID_IDirectXVideoDecoderService,
                                 reinterpret_cast<void**>(service));
}

GetDecoderServiceFn TestSettingDecoderService(void) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"" DXVA2_SERVICE_DLL_ENV_VAR, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  HMODULE library = LoadLibraryW(path);  // kept for the life of the process
  if (library == nullptr) return nullptr;
  return reinterpret_cast<GetDecoderServiceFn>(
      GetProcAddress(library, DXVA2_SERVICE_DLL_EXPORT));
}

BOOL CALLBACK ResolveDecoderService(PINIT_ONCE, PVOID, PVOID* resolved) {
  GetDecoderServiceFn chosen = TestSettingDecoderService();
  *resolved = reinterpret_cast<PVOID>(chosen != nullptr ? chosen : PlatformDecoderService);
  return TRUE;
}

HRESULT DefaultDecoderService(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                              HANDLE deviceHandle, IDirectXVideoDecoderService** service) {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  PVOID resolved = nullptr;
  InitOnceExecuteOnce(&once, ResolveDecoderService, nullptr, &resolved);
  return reinterpret_cast<GetDecoderServiceFn>(resolved)(device, manager, deviceHandle, service);
}

HRESULT PlatformPresent(IDirect3DDevice9* device) {
  return device->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

const Dxva2Platform kDefaultDxva2Platform = {
    LoadLibraryW, GetProcAddress, Direct3DCreate9, DefaultDecoderService, PlatformPresent,
};

Dxva2Platform g_dxva2Platform = kDefaultDxva2Platform;
