// rdpcontrol_double.dll: an in-process COM server of the fake remote-desktop control (see
// rdp_control.h), registered with regsvr32 under the real control's class id in a test's Wine
// prefix, so that the client creates it exactly as it would create the real control.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include "control_identity.h"
#include "double_record.h"
#include "process_counts.h"
#include "rdp_control.h"
#include "server_objects.h"

namespace {

HMODULE g_module = nullptr;
// Both counts change only through interlocked calls, and DllCanUnloadNow lets the DLL go only
// while both are zero.
LONG g_objects = 0;
LONG g_locks = 0;

// Reference counting does nothing here because g_factory is a static object that outlives every
// pointer handed out to it.
class ControlFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One factory for the life of the DLL.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    RdpControl* control = RdpControl::Create();
    HRESULT result = control->QueryInterface(iid, object);
    // Create gives one reference and a successful QueryInterface adds the caller's; this Release
    // drops the first, so after a failed query nothing holds the control.
    control->Release();
    return result;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&g_locks);
    } else {
      InterlockedDecrement(&g_locks);
    }
    return S_OK;
  }
};

ControlFactory g_factory;

// The registry keys under the class id from control_identity.h: registering writes into them, and
// unregistering deletes the class key with everything below it.
const char kClassKey[] = "CLSID\\" CONTROL_CLASS_ID_TEXT;
const char kServerKey[] = "CLSID\\" CONTROL_CLASS_ID_TEXT "\\InprocServer32";

bool SetText(HKEY root, const char* path, const char* name, const char* value) {
  HKEY key = nullptr;
  // Creates the key, or opens it if it already exists, so registering again overwrites the values
  // instead of failing.
  if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return false;
  // REG_SZ data counts the terminating NUL, hence the length plus one; a null name sets the key's
  // default value.
  bool set = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                            static_cast<DWORD>(lstrlenA(value) + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

}  // namespace

void ObjectCreated() { InterlockedIncrement(&g_objects); }
void ObjectDestroyed() { InterlockedDecrement(&g_objects); }
HMODULE ServerModule() { return g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  // Only when the whole process ends (a control keeps the fake loaded until then): nothing is
  // recorded without a control.
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) RecordLine("process-exit " + ProcessCountsText());
  return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID classId, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Only the control's class id is served, and the factory answers only IUnknown and
  // IClassFactory.
  if (!IsEqualCLSID(classId, kControlClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, object);
}

extern "C" HRESULT __stdcall DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT __stdcall DllRegisterServer() {
  char path[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameA(g_module, path, sizeof path);
  // GetModuleFileNameA returns the buffer size when it truncates, so a length of MAX_PATH or more
  // means a cut-off path.
  if (length == 0 || length >= sizeof path) return SELFREG_E_CLASS;
  if (!SetText(HKEY_CLASSES_ROOT, kClassKey, nullptr, "Remote desktop control (test double)") ||
      !SetText(HKEY_CLASSES_ROOT, kServerKey, nullptr, path) ||
      !SetText(HKEY_CLASSES_ROOT, kServerKey, "ThreadingModel", "Apartment")) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

extern "C" HRESULT __stdcall DllUnregisterServer() {
  LONG deleted = RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey);
  // A class key that is already gone counts as success, so unregistering twice still returns S_OK.
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
