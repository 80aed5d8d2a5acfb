/*
 * Stands in for DirectInput's system mouse. Constructing a FakeMouseWorld makes it the current
 * world and points g_mouseCaptureSeams at FakeDirectInput8Create and at wrappers of CreateEventW
 * and CreateThread; its destructor has the client release what it holds, then restores the real
 * calls. The single FakeDirectInput and FakeMouse are process-wide objects. All their state
 * (reference counts, queued batches, the data event, the call log) lives in the current world
 * under its mutex. The step named at construction is refused through Refuses wherever that step's
 * call checks it.
 */
#include "fake_direct_input.h"

#include "mouse_capture.h"

// Null outside a world's lifetime; every fake method dereferences it, so the fakes are only to be
// reached while a FakeMouseWorld exists.
FakeMouseWorld* FakeMouseWorld::current = nullptr;

namespace {

bool Refuses(FakeMouseStep step) { return FakeMouseWorld::current->refuse == step; }

// Logs the call and, once the device's last reference has gone, counts it as made after release.
// Release notes itself before it decrements, so the Release that takes the count to zero is not
// counted, but any call after it is.
void Note(const char* call) {
  FakeMouseWorld* world = FakeMouseWorld::current;
  std::lock_guard<std::mutex> lock(world->mutex);
  world->calls.push_back(call);
  if (world->deviceGone) world->callsAfterRelease++;
}

class FakeMouse final : public IDirectInputDevice8W {
 public:
  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // A fresh reference, as CreateDevice takes, clears deviceGone, so calls on a device handed out
  // again are not counted as after release.
  ULONG WINAPI AddRef() override {
    FakeMouseWorld* world = FakeMouseWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    world->deviceGone = false;
    return static_cast<ULONG>(++world->deviceReferences);
  }
  ULONG WINAPI Release() override {
    Note("Release");
    FakeMouseWorld* world = FakeMouseWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    long left = --world->deviceReferences;
    if (left == 0) world->deviceGone = true;
    return static_cast<ULONG>(left);
  }
  HRESULT WINAPI GetCapabilities(LPDIDEVCAPS) override { return E_NOTIMPL; }
  HRESULT WINAPI EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
  // Accepts only the buffer size set on the whole device to MOUSE_BUFFERED_RECORDS. The property
  // is compared by address because the DIPROP_ values are integers cast to GUID references, not
  // real GUIDs.
  HRESULT WINAPI SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
    Note("SetProperty");
    if (Refuses(FAKE_MOUSE_BUFFER_SIZE)) return DIERR_INVALIDPARAM;
    const DIPROPDWORD* value = reinterpret_cast<const DIPROPDWORD*>(header);
    bool bufferSize = &property == &DIPROP_BUFFERSIZE && header->dwHow == DIPH_DEVICE &&
                      value->dwData == MOUSE_BUFFERED_RECORDS;
    return bufferSize ? DI_OK : DIERR_INVALIDPARAM;
  }
  HRESULT WINAPI Acquire() override {
    Note("Acquire");
    FakeMouseWorld* world = FakeMouseWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    return world->acquireAnswer;
  }
  HRESULT WINAPI Unacquire() override {
    Note("Unacquire");
    return DI_OK;
  }
  HRESULT WINAPI GetDeviceState(DWORD, LPVOID) override { return E_NOTIMPL; }
  // On entry *count is the room in records, and on return it is the number copied. Each call takes
  // one whole queued batch: with room for 3 and a batch of 5, three records are copied, *count
  // becomes 3 and the other two go with the batch. With nothing queued it reports 0 records and
  // DI_OK; otherwise it returns the batch's own result even when records were copied, so a test
  // can script an error alongside data.
  HRESULT WINAPI GetDeviceData(DWORD size, LPDIDEVICEOBJECTDATA records, LPDWORD count,
                               DWORD) override {
    Note("GetDeviceData");
    FakeMouseWorld* world = FakeMouseWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    // Any other record size is refused before a batch is taken, so the queue is left as it was.
    if (size != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
    if (world->batches.empty()) {
      *count = 0;
      return DI_OK;
    }
    FakeMouseBatch batch = world->batches.front();
    world->batches.pop_front();
    DWORD taken = 0;
    for (const DIDEVICEOBJECTDATA& record : batch.records) {
      if (taken == *count) break;
      records[taken++] = record;
    }
    *count = taken;
    return batch.result;
  }
  HRESULT WINAPI SetDataFormat(LPCDIDATAFORMAT format) override {
    Note("SetDataFormat");
    if (Refuses(FAKE_MOUSE_DATA_FORMAT)) return DIERR_INVALIDPARAM;
    // Only the predefined c_dfDIMouse2 format is accepted, compared by address.
    return format == &c_dfDIMouse2 ? DI_OK : DIERR_INVALIDPARAM;
  }
  // The handle is kept so that SignalData can set it as new data would.
  HRESULT WINAPI SetEventNotification(HANDLE event) override {
    Note("SetEventNotification");
    if (Refuses(FAKE_MOUSE_EVENT_NOTIFICATION)) return DIERR_INVALIDPARAM;
    FakeMouseWorld* world = FakeMouseWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    world->event = event;
    return DI_OK;
  }
  HRESULT WINAPI SetCooperativeLevel(HWND, DWORD flags) override {
    Note("SetCooperativeLevel");
    if (Refuses(FAKE_MOUSE_COOPERATIVE_LEVEL)) return DIERR_INVALIDPARAM;
    // Only background, non-exclusive access is accepted; any other combination of flags fails.
    return flags == (DISCL_BACKGROUND | DISCL_NONEXCLUSIVE) ? DI_OK : DIERR_INVALIDPARAM;
  }
  HRESULT WINAPI GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetDeviceInfo(LPDIDEVICEINSTANCEW) override { return E_NOTIMPL; }
  HRESULT WINAPI RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
  HRESULT WINAPI CreateEffect(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
  HRESULT WINAPI GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID,
                                          DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
  HRESULT WINAPI Poll() override { return E_NOTIMPL; }
  HRESULT WINAPI SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }
};

// Its reference count lives in the current world, so each new world starts counting from zero.
FakeMouse g_mouse;

class FakeDirectInput final : public IDirectInput8W {
 public:
  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG WINAPI AddRef() override { return Change(+1); }
  ULONG WINAPI Release() override { return Change(-1); }
  HRESULT WINAPI CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8W* created, LPUNKNOWN) override {
    // A refusal, or any device other than the system mouse, gets DIERR_DEVICENOTREG with no
    // reference taken and *created left untouched.
    if (Refuses(FAKE_MOUSE_DEVICE) || device != GUID_SysMouse) return DIERR_DEVICENOTREG;
    g_mouse.AddRef();
    *created = &g_mouse;
    return DI_OK;
  }
  HRESULT WINAPI EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetDeviceStatus(REFGUID) override { return E_NOTIMPL; }
  HRESULT WINAPI RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI Initialize(HINSTANCE, DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI FindDevice(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
  HRESULT WINAPI EnumDevicesBySemantics(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW,
                                        LPVOID, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD,
                                  LPVOID) override {
    return E_NOTIMPL;
  }

 private:
  // Adds by to the world's count and returns the new value, as AddRef and Release report it; the
  // object itself is static and is never freed at zero.
  static ULONG Change(long by) {
    FakeMouseWorld* world = FakeMouseWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    return static_cast<ULONG>(world->directInputReferences += by);
  }
};

FakeDirectInput g_directInput;

HRESULT WINAPI FakeDirectInput8Create(HINSTANCE, DWORD version, REFIID id, LPVOID* created,
                                      LPUNKNOWN) {
  // Only version 0x0800 asking for IDirectInput8W is served; a refusal, any other version or any
  // other interface gets DIERR_OLDDIRECTINPUTVERSION.
  if (Refuses(FAKE_MOUSE_DIRECTINPUT) || version != 0x0800 || id != IID_IDirectInput8W) {
    return DIERR_OLDDIRECTINPUTVERSION;
  }
  g_directInput.AddRef();
  *created = static_cast<IDirectInput8W*>(&g_directInput);
  return DI_OK;
}

HANDLE WINAPI FakeCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                              BOOL initialState, LPCWSTR name) {
  // A refusal returns null as a failing CreateEventW would, with nothing created.
  if (Refuses(FAKE_MOUSE_EVENT)) return nullptr;
  return CreateEventW(attributes, manualReset, initialState, name);
}

HANDLE WINAPI FakeCreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE start, LPVOID argument, DWORD flags,
                               LPDWORD threadId) {
  // As with the event, a refusal returns null and no thread is started.
  if (Refuses(FAKE_MOUSE_THREAD)) return nullptr;
  return CreateThread(attributes, stackSize, start, argument, flags, threadId);
}

}  // namespace

DIDEVICEOBJECTDATA MouseRecord(DWORD offset, int value) {
  DIDEVICEOBJECTDATA record = {};
  record.dwOfs = offset;
  // A negative value keeps its two's-complement bits: a wheel turn of -120 is stored as
  // 0xFFFFFF88.
  record.dwData = static_cast<DWORD>(value);
  return record;
}

FakeMouseWorld::FakeMouseWorld(FakeMouseStep refuseStep) : refuse(refuseStep) {
  current = this;
  // A refused Acquire is scripted through acquireAnswer rather than Refuses, so a later
  // AnswerAcquire can change what Acquire returns.
  if (refuse == FAKE_MOUSE_ACQUIRE) acquireAnswer = DIERR_OTHERAPPHASPRIO;
  // The seams are filled by position: the DirectInput creation, then the event, then the thread.
  g_mouseCaptureSeams = {FakeDirectInput8Create, FakeCreateEvent, FakeCreateThread};
}

FakeMouseWorld::~FakeMouseWorld() {
  // Whatever the client still holds of this mouse goes before the mouse does.
  ReleaseDirectInput();
  g_mouseCaptureSeams = {DirectInput8Create, CreateEventW, CreateThread};
  // Cleared only after the releases above, because they reach FakeMouse::Release, which reads the
  // current world.
  current = nullptr;
}

void FakeMouseWorld::QueueBatch(const FakeMouseBatch& batch) {
  std::lock_guard<std::mutex> lock(mutex);
  batches.push_back(batch);
}

void FakeMouseWorld::AnswerAcquire(HRESULT result) {
  std::lock_guard<std::mutex> lock(mutex);
  acquireAnswer = result;
}

bool FakeMouseWorld::SignalData() {
  std::lock_guard<std::mutex> lock(mutex);
  // False when the device was never given an event; otherwise SetEvent's result.
  return event != nullptr && SetEvent(event);
}

long FakeMouseWorld::DirectInputReferences() const {
  std::lock_guard<std::mutex> lock(mutex);
  return directInputReferences;
}

long FakeMouseWorld::DeviceReferences() const {
  std::lock_guard<std::mutex> lock(mutex);
  return deviceReferences;
}

std::vector<std::string> FakeMouseWorld::Calls() const {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

// The names are compared in a copy taken under the lock, so the mutex is not held during the loop.
int FakeMouseWorld::CallCount(const std::string& name) const {
  int count = 0;
  for (const std::string& call : Calls()) count += call == name;
  return count;
}

int FakeMouseWorld::CallsAfterRelease() const {
  std::lock_guard<std::mutex> lock(mutex);
  return callsAfterRelease;
}
