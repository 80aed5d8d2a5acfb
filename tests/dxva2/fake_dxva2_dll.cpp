// The fake decoder service as a DLL that the test build of Kestrio.exe loads through its test
// setting KESTRIO_TEST_DXVA2_SERVICE_DLL. Set by the test that runs the program:
//   FAKE_DXVA2_RECORD  the file each record entry is appended to
//   FAKE_DXVA2_GUIDS   the decoders listed, comma-separated among h264_e, hevc_main and
//                      hevc_main10 (default: all three)
#include <windows.h>

#include <mutex>
#include <string>

#include "dxva2_modes.h"
#include "fake_decoder_service.h"

namespace {

FakeServiceScript ScriptFromEnvironment() {
  FakeServiceScript script = DefaultFakeScript();
  char names[200];
  DWORD length = GetEnvironmentVariableA("FAKE_DXVA2_GUIDS", names, sizeof names);
  if (length == 0 || length >= sizeof names) return script;
  const std::string listed = std::string(",") + names + ",";
  struct Named {
    const char* name;
    const GUID* guid;
  };
  const Named known[] = {{"h264_e", &kDxva2ModeH264_E},
                         {"hevc_main", &kDxva2ModeHEVC_VLD_Main},
                         {"hevc_main10", &kDxva2ModeHEVC_VLD_Main10}};
  script.guids.clear();
  for (const Named& n : known) {
    if (listed.find(std::string(",") + n.name + ",") != std::string::npos) {
      script.guids.push_back(*n.guid);
    }
  }
  return script;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT GetDecoderService(IDirect3DDevice9* device,
                                                           IDirect3DDeviceManager9* manager,
                                                           HANDLE deviceHandle,
                                                           IDirectXVideoDecoderService** service) {
  static std::once_flag once;
  std::call_once(once, [] {
    SetFakeScript(ScriptFromEnvironment());
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"FAKE_DXVA2_RECORD", path, MAX_PATH);
    if (length != 0 && length < MAX_PATH) WriteFakeDxva2RecordTo(path);
  });
  return FakeGetDecoderService(device, manager, deviceHandle, service);
}
