// The fake decoder service as a DLL that Kestrio.exe loads through its test setting: the
// default script, and a record file for the test that runs the program.
#include <windows.h>

#include <mutex>
#include <string>

#include "fake_decoder_service.h"

extern "C" __declspec(dllexport) HRESULT GetDecoderService(IDirect3DDevice9* device,
                                                           IDirect3DDeviceManager9* manager,
                                                           HANDLE deviceHandle,
                                                           IDirectXVideoDecoderService** service) {
  static std::once_flag once;
  std::call_once(once, [] {
    SetFakeScript(DefaultFakeScript());
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"FAKE_DXVA2_RECORD", path, MAX_PATH);
    if (length != 0 && length < MAX_PATH) WriteFakeDxva2RecordTo(path);
  });
  return FakeGetDecoderService(device, manager, deviceHandle, service);
}
