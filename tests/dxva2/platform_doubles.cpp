/*
 * Replaces the DXVA2 module's loader, Direct3DCreate9 and device-manager creation with doubles
 * that can fail at one chosen step. The GetProcAddress double hands out the Direct3D and manager
 * doubles by name, so code that resolves those entry points through the loader also gets them.
 * Every Direct3D object and manager handed out gets an extra reference, kept in a list under a
 * mutex. The release functions drop those references and report whether each was the last, which
 * shows whether the module let go of its own. g_failure is read at every call, and UseRealPlatform
 * restores the whole table.
 */
#include "platform_doubles.h"

#include <mutex>
#include <vector>

#include "counted_object.h"
#include "dxva2_platform.h"

namespace {

// Guards both tracking lists.
std::mutex g_mutex;
PlatformFailure g_failure = FAIL_NOTHING;
std::vector<IDirect3D9*> g_d3dObjects;        // one reference each is the doubles' own
// One reference each is owned by the doubles, as for the Direct3D objects.
std::vector<IDirect3DDeviceManager9*> g_managers;

typedef IDirect3D9*(WINAPI* Direct3DCreate9Fn)(UINT);
typedef HRESULT(WINAPI* CreateManagerFn)(UINT*, IDirect3DDeviceManager9**);

// A Direct3D object whose CreateDevice fails; everything else goes to the real one.
class NoDeviceD3D final : public CountedObject<IDirect3D9> {
 public:
  // Takes over the caller's reference to the real object and drops it in the destructor.
  explicit NoDeviceD3D(IDirect3D9* real) : real_(real) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {&IID_IDirect3D9});
  }
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* init) override {
    return real_->RegisterSoftwareDevice(init);
  }
  UINT STDMETHODCALLTYPE GetAdapterCount() override { return real_->GetAdapterCount(); }
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) override {
    return real_->GetAdapterIdentifier(a, f, id);
  }
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT a, D3DFORMAT f) override {
    return real_->GetAdapterModeCount(a, f);
  }
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* d) override {
    return real_->EnumAdapterModes(a, f, m, d);
  }
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override {
    return real_->GetAdapterDisplayMode(a, m);
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b,
                                            BOOL w) override {
    return real_->CheckDeviceType(a, t, d, b, w);
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u,
                                              D3DRESOURCETYPE r, D3DFORMAT c) override {
    return real_->CheckDeviceFormat(a, t, af, u, r, c);
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT f, BOOL w,
                                                       D3DMULTISAMPLE_TYPE m, DWORD* q) override {
    return real_->CheckDeviceMultiSampleType(a, t, f, w, m, q);
  }
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af,
                                                   D3DFORMAT r, D3DFORMAT d) override {
    return real_->CheckDepthStencilMatch(a, t, af, r, d);
  }
  HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s,
                                                        D3DFORMAT d) override {
    return real_->CheckDeviceFormatConversion(a, t, s, d);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* c) override {
    return real_->GetDeviceCaps(a, t, c);
  }
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT a) override { return real_->GetAdapterMonitor(a); }
  // Fails whatever it is asked for, and nulls the output so the caller never reads an
  // uninitialised pointer.
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                         IDirect3DDevice9** device) override {
    *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }

 private:
  // Private, so the wrapper can be neither deleted directly nor placed on the stack.
  ~NoDeviceD3D() override { real_->Release(); }
  IDirect3D9* real_;
};

// A device manager that refuses ResetDevice or OpenDeviceHandle; the rest goes to the real one.
class RefusingManager final : public CountedObject<IDirect3DDeviceManager9> {
 public:
  // Takes over the reference to the real manager. The failure is fixed here, so a later change of
  // g_failure does not change managers that already exist.
  RefusingManager(IDirect3DDeviceManager9* real, PlatformFailure failure)
      : real_(real), failure_(failure) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    return AnswerQuery(riid, object, {&IID_IDirect3DDeviceManager9});
  }
  HRESULT STDMETHODCALLTYPE ResetDevice(IDirect3DDevice9* device, UINT token) override {
    if (failure_ == FAIL_RESET_DEVICE) return E_FAIL;
    return real_->ResetDevice(device, token);
  }
  HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE* handle) override {
    if (failure_ == FAIL_OPEN_DEVICE_HANDLE) return E_FAIL;
    return real_->OpenDeviceHandle(handle);
  }
  HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE handle) override {
    return real_->CloseDeviceHandle(handle);
  }
  HRESULT STDMETHODCALLTYPE TestDevice(HANDLE handle) override { return real_->TestDevice(handle); }
  HRESULT STDMETHODCALLTYPE LockDevice(HANDLE handle, IDirect3DDevice9** device, BOOL block) override {
    return real_->LockDevice(handle, device, block);
  }
  HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE handle, BOOL save) override {
    return real_->UnlockDevice(handle, save);
  }
  HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE handle, REFIID riid, void** service) override {
    return real_->GetVideoService(handle, riid, service);
  }

 private:
  ~RefusingManager() override { real_->Release(); }
  IDirect3DDeviceManager9* real_;
  PlatformFailure failure_;
};

// A null object passes untracked. Otherwise the list's own reference keeps the object alive until
// ReleaseTrackedD3DObjects, whatever the module releases.
IDirect3D9* Track(IDirect3D9* d3d) {
  if (d3d == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  d3d->AddRef();
  g_d3dObjects.push_back(d3d);
  return d3d;
}

IDirect3D9* WINAPI DoubleDirect3DCreate9(UINT version) {
  // Returns before the real call, so no object exists and nothing is tracked.
  if (g_failure == FAIL_DIRECT3DCREATE9) return nullptr;
  IDirect3D9* real = Direct3DCreate9(version);
  if (real == nullptr) return nullptr;
  // The real object goes into the wrapper, which holds its reference, and the caller and the list
  // both hold the wrapper.
  if (g_failure == FAIL_CREATE_DEVICE) return Track(new NoDeviceD3D(real));
  return Track(real);
}

HRESULT WINAPI DoubleCreateManager(UINT* token, IDirect3DDeviceManager9** manager) {
  *manager = nullptr;
  if (g_failure == FAIL_CREATE_DEVICE_MANAGER) return E_FAIL;
  IDirect3DDeviceManager9* real = nullptr;
  HRESULT hr = DXVA2CreateDirect3DDeviceManager9(token, &real);
  if (FAILED(hr)) return hr;
  // Wrapping comes only after the real manager was made. Under FAIL_CREATE_DEVICE_MANAGER, no real
  // manager is ever created.
  if (g_failure == FAIL_RESET_DEVICE || g_failure == FAIL_OPEN_DEVICE_HANDLE) {
    real = new RefusingManager(real, g_failure);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  real->AddRef();
  g_managers.push_back(real);
  *manager = real;
  return S_OK;
}

// Only the exact names, compared without regard to case, are refused. For example, "D3D9.DLL" is
// refused, while "d3d9" or a full path loads normally.
HMODULE WINAPI DoubleLoadLibrary(LPCWSTR name) {
  if (g_failure == FAIL_LOAD_D3D9 && lstrcmpiW(name, L"d3d9.dll") == 0) return nullptr;
  if (g_failure == FAIL_LOAD_DXVA2 && lstrcmpiW(name, L"dxva2.dll") == 0) return nullptr;
  return LoadLibraryW(name);
}

// The two entry points are answered with doubles whatever module is passed in. A not-found failure
// returns null, as GetProcAddress does, and every other name goes to the real call.
FARPROC WINAPI DoubleGetProcAddress(HMODULE module, LPCSTR name) {
  if (lstrcmpA(name, "Direct3DCreate9") == 0) {
    if (g_failure == FAIL_FIND_DIRECT3DCREATE9) return nullptr;
    return reinterpret_cast<FARPROC>(DoubleDirect3DCreate9);
  }
  if (lstrcmpA(name, "DXVA2CreateDirect3DDeviceManager9") == 0) {
    if (g_failure == FAIL_FIND_DEVICE_MANAGER) return nullptr;
    return reinterpret_cast<FARPROC>(DoubleCreateManager);
  }
  return GetProcAddress(module, name);
}

}  // namespace

// The failure is set before the calls are swapped. getDecoderService is left alone, so the decoder
// service is installed separately. The tracking lists are not emptied.
void UsePlatformDoubles(PlatformFailure failure) {
  g_failure = failure;
  g_dxva2Platform.loadLibrary = DoubleLoadLibrary;
  g_dxva2Platform.getProcAddress = DoubleGetProcAddress;
  g_dxva2Platform.direct3DCreate9 = DoubleDirect3DCreate9;
}

// Copies the default table whole, which also puts back the decoder service.
void UseRealPlatform(void) {
  g_failure = FAIL_NOTHING;
  g_dxva2Platform = kDefaultDxva2Platform;
}

// Releases each tracked reference once; the result is true only if every Release returned 0. The
// list is emptied either way, so a second call finds nothing and returns true.
bool ReleaseTrackedManagers(std::string* detail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool last = true;
  std::string text;
  for (IDirect3DDeviceManager9* manager : g_managers) {
    // The count left after the doubles' reference is gone. For example, 1 means someone else still
    // holds one.
    ULONG left = manager->Release();
    if (left != 0) {
      last = false;
      text += "a device manager kept " + std::to_string(left) + " references; ";
    }
  }
  g_managers.clear();
  if (detail != nullptr) *detail = text;
  return last;
}

// Same as for managers. Call it after them, because a manager keeps its device, and so the
// Direct3D object, alive.
bool ReleaseTrackedD3DObjects(std::string* detail) {
  std::lock_guard<std::mutex> lock(g_mutex);
  bool last = true;
  std::string text;
  for (IDirect3D9* d3d : g_d3dObjects) {
    ULONG left = d3d->Release();
    if (left != 0) {
      last = false;
      text += "a Direct3D object kept " + std::to_string(left) + " references; ";
    }
  }
  g_d3dObjects.clear();
  if (detail != nullptr) *detail = text;
  return last;
}
