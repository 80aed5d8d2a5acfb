// A DirectSound device of the test's own, put in place of DirectSoundCreate8 through the
// playback's seam: it counts references, can refuse any step of the set-up, keeps the buffer
// description it was asked for, records every write into its buffer's bytes and lets the test
// signal the buffer's position notifications.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include <stdint.h>

#include "audio_quarter.h"

#include <mutex>
#include <string>
#include <vector>

// The steps of InitDirectSound a test can refuse.
enum FakeSoundStep {
  FAKE_SOUND_NONE,
  FAKE_SOUND_CREATE,             // DirectSoundCreate8
  FAKE_SOUND_COOPERATIVE_LEVEL,  // SetCooperativeLevel
  FAKE_SOUND_CREATE_BUFFER,      // CreateSoundBuffer
  FAKE_SOUND_BUFFER8,            // QueryInterface IID_IDirectSoundBuffer8
  FAKE_SOUND_NOTIFY,             // QueryInterface IID_IDirectSoundNotify
  FAKE_SOUND_LOCK,               // Lock, every time
};

struct FakeSoundWrite {
  DWORD offset;
  std::vector<uint8_t> bytes;
  LONGLONG counter;  // QueryPerformanceCounter at the write
  QuarterFill fill;  // what the playback loop said it was writing
};

class FakeSoundWorld {
 public:
  // Installs the fake in g_audioPlaybackSeams; the destructor puts the real call back.
  explicit FakeSoundWorld(FakeSoundStep refuse = FAKE_SOUND_NONE);
  ~FakeSoundWorld();

  // References held on the device and on the buffer (both interfaces) and the notify object.
  long DeviceReferences() const;
  long BufferReferences() const;
  long NotifyReferences() const;
  bool Made() const;  // the device was made at all

  // What CreateSoundBuffer was asked for, the format copied out of it; false before the call.
  bool Described(DSBUFFERDESC* description, WAVEFORMATEX* format) const;

  // The position notifications as the loop registered them.
  std::vector<DSBPOSITIONNOTIFY> Notifications() const;
  // Signals the notification at `quarter` (0 to 3).
  bool Notify(int quarter);

  std::vector<FakeSoundWrite> Writes() const;
  // Waits until at least `count` writes were made.
  bool WaitForWrites(size_t count, DWORD timeoutMs) const;
  bool Playing() const;
  // The buffer's bytes as they stand.
  std::vector<uint8_t> BufferBytes() const;

  static FakeSoundWorld* current;
  FakeSoundStep refuse;
  mutable std::mutex mutex;
  long deviceReferences = 0, bufferReferences = 0, notifyReferences = 0;
  bool made = false;
  bool described = false;
  DSBUFFERDESC description = {};
  WAVEFORMATEX format = {};
  bool playing = false;
  std::vector<uint8_t> buffer;
  std::vector<DSBPOSITIONNOTIFY> notifications;
  std::vector<FakeSoundWrite> writes;
  DWORD lockedOffset = 0;
};
