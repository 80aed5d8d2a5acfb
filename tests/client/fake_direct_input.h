// A system mouse of the test's own, put in place of DirectInput8Create through the mouse
// capture's seams: it counts references, can refuse any step of the set-up (the data event
// and the mouse thread among them), hands out the batches of records the test queued, answers
// Acquire as scripted and notes every call, so that a test sees whether the device was used
// after its release.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

enum FakeMouseStep {
  FAKE_MOUSE_NONE,
  FAKE_MOUSE_DIRECTINPUT,         // DirectInput8Create
  FAKE_MOUSE_DEVICE,              // CreateDevice
  FAKE_MOUSE_DATA_FORMAT,         // SetDataFormat: DIERR_INVALIDPARAM
  FAKE_MOUSE_COOPERATIVE_LEVEL,   // SetCooperativeLevel
  FAKE_MOUSE_BUFFER_SIZE,         // SetProperty
  FAKE_MOUSE_EVENT_NOTIFICATION,  // SetEventNotification
  FAKE_MOUSE_ACQUIRE,             // Acquire, during the set-up
  FAKE_MOUSE_EVENT,               // the data event (CreateEvent)
  FAKE_MOUSE_THREAD,              // the mouse thread (CreateThread)
};

struct FakeMouseBatch {
  HRESULT result;  // what GetDeviceData returns
  std::vector<DIDEVICEOBJECTDATA> records;
};

// A record of the X axis (DIMOFS_X), the Y axis (DIMOFS_Y), a button or the wheel.
DIDEVICEOBJECTDATA MouseRecord(DWORD offset, int value);

class FakeMouseWorld {
 public:
  // Installs the fake in g_mouseCaptureSeams; the destructor has the client release what it
  // holds of it (ReleaseDirectInput) and puts the real calls back.
  explicit FakeMouseWorld(FakeMouseStep refuse = FAKE_MOUSE_NONE);
  ~FakeMouseWorld();

  void QueueBatch(const FakeMouseBatch& batch);
  // What Acquire answers from now on (after the set-up).
  void AnswerAcquire(HRESULT result);
  // Sets the event the device was told to signal, as new data would.
  bool SignalData();

  long DirectInputReferences() const;
  long DeviceReferences() const;
  // Calls made, in order ("Acquire", "GetDeviceData", "Unacquire", "Release", ...).
  std::vector<std::string> Calls() const;
  int CallCount(const std::string& name) const;
  // Calls on the device after its last reference went.
  int CallsAfterRelease() const;

  static FakeMouseWorld* current;
  FakeMouseStep refuse;
  mutable std::mutex mutex;
  long directInputReferences = 0, deviceReferences = 0;
  bool deviceGone = false;
  int callsAfterRelease = 0;
  HRESULT acquireAnswer = DI_OK;
  HANDLE event = nullptr;
  std::deque<FakeMouseBatch> batches;
  std::vector<std::string> calls;
};
