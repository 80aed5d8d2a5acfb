/*
 * Stands in for DirectSound 8 through g_audioPlaybackSeams.directSoundCreate8.
 * FakeDirectSoundCreate8 hands out one process-wide FakeDevice, whose CreateSoundBuffer hands out
 * its embedded FakeBuffer, whose QueryInterface hands out the buffer's embedded FakeNotify. All
 * three keep their reference counts and the facts they record in the current FakeSoundWorld under
 * its mutex, and a test reads those through the world's accessors. The world's refused step makes
 * the matching call fail with that step's HRESULT from Refusal. The buffer's bytes live in the
 * world: Lock points the client into them, and Unlock records each quarter-sized write.
 */
#include "fake_direct_sound.h"

#include <string.h>

#include "audio_format.h"
#include "audio_playback.h"

// Null outside a world's lifetime; every fake method dereferences it, so the fakes are only to be
// reached while a FakeSoundWorld exists.
FakeSoundWorld* FakeSoundWorld::current = nullptr;

namespace {

// The refusal of each step, distinct so that a test sees which one InitDirectSound returned.
HRESULT Refusal(FakeSoundStep step) {
  // Only called for the step being refused; FAKE_SOUND_NONE and any unlisted step fall through to
  // S_OK.
  switch (step) {
    case FAKE_SOUND_CREATE: return DSERR_NODRIVER;
    case FAKE_SOUND_COOPERATIVE_LEVEL: return DSERR_INVALIDPARAM;
    case FAKE_SOUND_CREATE_BUFFER: return DSERR_OUTOFMEMORY;
    case FAKE_SOUND_BUFFER8: return E_NOINTERFACE;
    case FAKE_SOUND_NOTIFY: return DSERR_UNSUPPORTED;
    case FAKE_SOUND_LOCK: return DSERR_BUFFERLOST;
    default: return S_OK;
  }
}

bool Refuses(FakeSoundStep step) { return FakeSoundWorld::current->refuse == step; }

class FakeNotify final : public IDirectSoundNotify {
 public:
  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG WINAPI AddRef() override { return Change(+1); }
  ULONG WINAPI Release() override { return Change(-1); }
  // Replaces any earlier list with copies of the count positions given; a count of zero leaves the
  // list empty.
  HRESULT WINAPI SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    world->notifications.assign(positions, positions + count);
    return S_OK;
  }

 private:
  static ULONG Change(long by) {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    return static_cast<ULONG>(world->notifyReferences += by);
  }
};

class FakeBuffer final : public IDirectSoundBuffer8 {
 public:
  // IDirectSoundBuffer8 returns this same object with one more buffer reference, and
  // IDirectSoundNotify returns the embedded notify with a reference on the notify count, so a test
  // sees the two counts apart. Every other interface, IUnknown included, gets E_NOINTERFACE.
  HRESULT WINAPI QueryInterface(REFIID id, void** object) override {
    if (id == IID_IDirectSoundBuffer8) {
      if (Refuses(FAKE_SOUND_BUFFER8)) return Refusal(FAKE_SOUND_BUFFER8);
      AddRef();
      *object = static_cast<IDirectSoundBuffer8*>(this);
      return S_OK;
    }
    if (id == IID_IDirectSoundNotify) {
      if (Refuses(FAKE_SOUND_NOTIFY)) return Refusal(FAKE_SOUND_NOTIFY);
      notify_.AddRef();
      *object = static_cast<IDirectSoundNotify*>(&notify_);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return Change(+1); }
  ULONG WINAPI Release() override { return Change(-1); }
  HRESULT WINAPI GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
  // Both cursors always read zero, whatever Play or SetCurrentPosition was called with.
  HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    if (play != nullptr) *play = 0;
    if (write != nullptr) *write = 0;
    return S_OK;
  }
  HRESULT WINAPI GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetVolume(LPLONG) override { return E_NOTIMPL; }
  HRESULT WINAPI GetPan(LPLONG) override { return E_NOTIMPL; }
  HRESULT WINAPI GetFrequency(LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetStatus(LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
  // Gives one region inside the world's buffer and never a wrapped second part, so a range passing
  // the end is refused rather than wrapped. With a 4096-byte buffer, offset 3072 and 1024 bytes
  // pass (3072 + 1024 = 4096), but offset 3073 does not. DSBLOCK_ENTIREBUFFER widens the range to
  // the whole buffer from 0. The start is kept in lockedOffset for the Unlock that follows.
  HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes,
                      LPVOID* second, LPDWORD secondBytes, DWORD flags) override {
    if (Refuses(FAKE_SOUND_LOCK)) return Refusal(FAKE_SOUND_LOCK);
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    if (flags & DSBLOCK_ENTIREBUFFER) {
      offset = 0;
      bytes = static_cast<DWORD>(world->buffer.size());
    }
    if (offset + bytes > world->buffer.size()) return DSERR_INVALIDPARAM;
    world->lockedOffset = offset;
    *first = world->buffer.data() + offset;
    *firstBytes = bytes;
    if (second != nullptr) *second = nullptr;
    if (secondBytes != nullptr) *secondBytes = 0;
    return S_OK;
  }
  HRESULT WINAPI Play(DWORD, DWORD, DWORD) override {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    world->playing = true;
    return S_OK;
  }
  HRESULT WINAPI SetCurrentPosition(DWORD) override { return S_OK; }
  HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  HRESULT WINAPI SetVolume(LONG) override { return E_NOTIMPL; }
  HRESULT WINAPI SetPan(LONG) override { return E_NOTIMPL; }
  HRESULT WINAPI SetFrequency(DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI Stop() override {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    world->playing = false;
    return S_OK;
  }
  HRESULT WINAPI Unlock(LPVOID first, DWORD firstBytes, LPVOID, DWORD) override {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    const uint8_t* bytes = static_cast<const uint8_t*>(first);
    // The whole-buffer silence before playing is not one of the quarters.
    if (firstBytes == AUDIO_QUARTER_BYTES) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      // The offset is the last Lock's, so each record assumes its Unlock follows its own Lock;
      // fill is the playback's value at the moment of the Unlock.
      world->writes.push_back({world->lockedOffset,
                               std::vector<uint8_t>(bytes, bytes + firstBytes), now.QuadPart,
                               g_audioPlayStats.writing});
    }
    return S_OK;
  }
  HRESULT WINAPI Restore() override { return E_NOTIMPL; }
  HRESULT WINAPI SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI AcquireResources(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override { return E_NOTIMPL; }

 private:
  static ULONG Change(long by) {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    return static_cast<ULONG>(world->bufferReferences += by);
  }
  FakeNotify notify_;
};

class FakeDevice final : public IDirectSound8 {
 public:
  HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG WINAPI AddRef() override { return Change(+1); }
  ULONG WINAPI Release() override { return Change(-1); }
  HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC description, LPLPDIRECTSOUNDBUFFER buffer,
                                   LPUNKNOWN) override {
    if (Refuses(FAKE_SOUND_CREATE_BUFFER)) return Refusal(FAKE_SOUND_CREATE_BUFFER);
    FakeSoundWorld* world = FakeSoundWorld::current;
    {
      std::lock_guard<std::mutex> lock(world->mutex);
      world->described = true;
      // The format is copied on its own because the description holds only a pointer to the
      // caller's WAVEFORMATEX; a null format leaves it zeroed.
      world->description = *description;
      world->format = {};
      if (description->lpwfxFormat != nullptr) world->format = *description->lpwfxFormat;
      // A fill other than zero lets a test tell bytes the client wrote, silence included, from
      // bytes nobody touched.
      world->buffer.assign(description->dwBufferBytes, 0xA5);  // what a device may leave there
    }
    buffer_.AddRef();
    *buffer = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(&buffer_));
    return S_OK;
  }
  HRESULT WINAPI GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
  HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPLPDIRECTSOUNDBUFFER) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI SetCooperativeLevel(HWND, DWORD) override {
    return Refuses(FAKE_SOUND_COOPERATIVE_LEVEL) ? Refusal(FAKE_SOUND_COOPERATIVE_LEVEL) : S_OK;
  }
  HRESULT WINAPI Compact() override { return E_NOTIMPL; }
  HRESULT WINAPI GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
  HRESULT WINAPI Initialize(LPCGUID) override { return E_NOTIMPL; }
  HRESULT WINAPI VerifyCertification(LPDWORD) override { return E_NOTIMPL; }

 private:
  static ULONG Change(long by) {
    FakeSoundWorld* world = FakeSoundWorld::current;
    std::lock_guard<std::mutex> lock(world->mutex);
    return static_cast<ULONG>(world->deviceReferences += by);
  }
  FakeBuffer buffer_;
};

// One device for the whole test program: only its counts start again with each world.
FakeDevice g_device;

// made is set only after the refusal check, so a refused create leaves Made false and takes no
// device reference.
HRESULT WINAPI FakeDirectSoundCreate8(LPCGUID, LPDIRECTSOUND8* created, LPUNKNOWN) {
  if (Refuses(FAKE_SOUND_CREATE)) return Refusal(FAKE_SOUND_CREATE);
  {
    std::lock_guard<std::mutex> lock(FakeSoundWorld::current->mutex);
    FakeSoundWorld::current->made = true;
  }
  g_device.AddRef();
  *created = &g_device;
  return S_OK;
}

}  // namespace

FakeSoundWorld::FakeSoundWorld(FakeSoundStep refuseStep) : refuse(refuseStep) {
  current = this;
  // Only the create call needs replacing; the buffer and the notify object are reached through the
  // fake device.
  g_audioPlaybackSeams.directSoundCreate8 = FakeDirectSoundCreate8;
}

FakeSoundWorld::~FakeSoundWorld() {
  g_audioPlaybackSeams.directSoundCreate8 = DirectSoundCreate8;
  current = nullptr;
}

long FakeSoundWorld::DeviceReferences() const {
  std::lock_guard<std::mutex> lock(mutex);
  return deviceReferences;
}
long FakeSoundWorld::BufferReferences() const {
  std::lock_guard<std::mutex> lock(mutex);
  return bufferReferences;
}
long FakeSoundWorld::NotifyReferences() const {
  std::lock_guard<std::mutex> lock(mutex);
  return notifyReferences;
}
bool FakeSoundWorld::Made() const {
  std::lock_guard<std::mutex> lock(mutex);
  return made;
}

bool FakeSoundWorld::Described(DSBUFFERDESC* bufferDescription, WAVEFORMATEX* bufferFormat) const {
  std::lock_guard<std::mutex> lock(mutex);
  *bufferDescription = description;
  *bufferFormat = format;
  return described;
}

std::vector<DSBPOSITIONNOTIFY> FakeSoundWorld::Notifications() const {
  std::lock_guard<std::mutex> lock(mutex);
  return notifications;
}

// Works on a copy of the registered positions and sets the event outside the lock. An index
// outside the list, including any index before SetNotificationPositions was called, returns false
// without signalling.
bool FakeSoundWorld::Notify(int quarter) {
  std::vector<DSBPOSITIONNOTIFY> positions = Notifications();
  if (quarter < 0 || quarter >= static_cast<int>(positions.size())) return false;
  return SetEvent(positions[quarter].hEventNotify) != 0;
}

std::vector<FakeSoundWrite> FakeSoundWorld::Writes() const {
  std::lock_guard<std::mutex> lock(mutex);
  return writes;
}

// Polls every 2 ms. The unsigned difference of GetTickCount values stays right across the
// counter's wrap, and a timeout of 0 still checks once before it gives up.
bool FakeSoundWorld::WaitForWrites(size_t count, DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  for (;;) {
    if (Writes().size() >= count) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(2);
  }
}

bool FakeSoundWorld::Playing() const {
  std::lock_guard<std::mutex> lock(mutex);
  return playing;
}

// A copy taken under the lock, so the test can compare it while the playback keeps writing.
std::vector<uint8_t> FakeSoundWorld::BufferBytes() const {
  std::lock_guard<std::mutex> lock(mutex);
  return buffer;
}
