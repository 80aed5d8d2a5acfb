#include "mouse_capture.h"

#include "game_mode_switch.h"
#include "control_stream.h"
#include "log_file.h"
#include "relative_move_packet.h"

IDirectInput8W* g_lpdi = nullptr;
IDirectInputDevice8W* g_lpMouse = nullptr;
HANDLE g_mouseEvent = nullptr;
volatile LONG g_mouseRun = 0;
HANDLE volatile g_mouseThread = nullptr;
uint8_t g_relMovePacket[CONTROL_PACKET_MOUSE_MOVE_RELATIVE.size];
MouseCaptureSeams g_mouseCaptureSeams = {DirectInput8Create, CreateEventW, CreateThread};

namespace {

const DWORD kPauseAfterBatchMs = 5;
// DISCL_BACKGROUND | DISCL_NONEXCLUSIVE
const DWORD kCooperativeLevel = 0x0A;

// Manual-reset; set by ReleaseDirectInput. Wakes the mouse thread from its wait for data and
// from its pause between attempts to take back the mouse.
HANDLE g_mouseStopEvent = nullptr;

int SetupFailure(int code, const char* text) {
  OnLogMessage("%s", text);
  return code;
}

// Waits for mouse data or the stop. Without a data event (its set-up failed) there is nothing
// to wait for: the thread then reads once every pause.
void WaitForMouseData(void) {
  if (g_mouseEvent == nullptr) return;
  HANDLE events[2] = {g_mouseEvent, g_mouseStopEvent};
  WaitForMultipleObjects(g_mouseStopEvent != nullptr ? 2 : 1, events, FALSE, INFINITE);
}

void PauseUnlessStopped(DWORD ms) {
  if (g_mouseStopEvent != nullptr) {
    WaitForSingleObject(g_mouseStopEvent, ms);
  } else {
    Sleep(ms);
  }
}

// Takes the mouse back after a failed read; while its input stays lost, again every second,
// until it comes back or the thread is to end.
void Reacquire(void) {
  HRESULT result = g_lpMouse->Acquire();
  while (result == DIERR_INPUTLOST && g_mouseRun) {
    result = g_lpMouse->Acquire();
    PauseUnlessStopped(MOUSE_REACQUIRE_PAUSE_MS);
  }
}

void SendMotion(const BatchMotion& motion) {
  BuildRelativeMovePacket(g_relMovePacket, ClampMotion(motion.x), ClampMotion(motion.y));
  if (g_controlConnected == 0 || !LockControlStream()) return;
  SendEnetMessage(g_relMovePacket, CONTROL_PACKET_MOUSE_MOVE_RELATIVE.size);
  UnlockControlStream();
}

}  // namespace

int InitDirectInput(HWND window, HINSTANCE instance) {
  HRESULT result = g_mouseCaptureSeams.directInput8Create(
      instance, DIRECTINPUT_VERSION, IID_IDirectInput8W, reinterpret_cast<LPVOID*>(&g_lpdi),
      nullptr);
  if (FAILED(result) || g_lpdi == nullptr) {
    g_lpdi = nullptr;
    return SetupFailure(MOUSE_SETUP_NO_DIRECTINPUT, "DirectInput8Create() g_lpdi failed \n");
  }
  int device = InitMouseDevice(window);
  return device < 0 ? device : 0;
}

int InitMouseDevice(HWND window) {
  if (g_lpdi == nullptr || window == nullptr) return 1;
  if (FAILED(g_lpdi->CreateDevice(GUID_SysMouse, &g_lpMouse, nullptr)) || g_lpMouse == nullptr) {
    g_lpMouse = nullptr;
    return SetupFailure(MOUSE_SETUP_NO_DEVICE, "CreateDevice() g_lpMouse failed \n");
  }
  HRESULT result = g_lpMouse->SetDataFormat(&c_dfDIMouse2);
  if (FAILED(result)) return SetupFailure(result, "SetDataFormat() g_lpMouse failed \n");
  if (FAILED(g_lpMouse->SetCooperativeLevel(window, kCooperativeLevel))) {
    return SetupFailure(MOUSE_SETUP_COOPERATIVE_LEVEL, "SetCooperativeLevel() g_lpMouse failed \n");
  }
  DIPROPDWORD bufferSize = {};
  bufferSize.diph.dwSize = sizeof(DIPROPDWORD);
  bufferSize.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  bufferSize.diph.dwObj = 0;
  bufferSize.diph.dwHow = DIPH_DEVICE;
  bufferSize.dwData = MOUSE_BUFFERED_RECORDS;
  if (FAILED(g_lpMouse->SetProperty(DIPROP_BUFFERSIZE, &bufferSize.diph))) {
    return SetupFailure(MOUSE_SETUP_BUFFER_SIZE, "SetProperty() g_lpMouse failed \n");
  }
  g_mouseEvent = g_mouseCaptureSeams.createEvent(nullptr, FALSE, FALSE, nullptr);
  if (g_mouseEvent == nullptr) {
    return SetupFailure(MOUSE_SETUP_EVENT, "CreateEvent() g_mouseEvent failed \n");
  }
  if (FAILED(g_lpMouse->SetEventNotification(g_mouseEvent))) {
    return SetupFailure(MOUSE_SETUP_EVENT_NOTIFICATION,
                        "SetEventNotification() g_lpMouse failed \n");
  }
  if (FAILED(g_lpMouse->Acquire())) {
    return SetupFailure(MOUSE_SETUP_ACQUIRE, "Acquire() g_lpMouse failed \n");
  }
  return 0;
}

int StartMouseInputThread(void) {
  if (g_mouseStopEvent == nullptr) g_mouseStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_mouseStopEvent != nullptr) ResetEvent(g_mouseStopEvent);
  InterlockedExchange(&g_mouseRun, 1);
  g_mouseThread =
      g_mouseCaptureSeams.createThread(nullptr, 0, MouseInputProc, nullptr, 0, nullptr);
  if (g_mouseThread == nullptr) {
    InterlockedExchange(&g_mouseRun, 0);
    return MOUSE_THREAD_NOT_STARTED;
  }
  return 0;
}

DWORD WINAPI MouseInputProc(LPVOID) {
  OnLogMessage("MouseInputProc start \n");
  while (g_mouseRun) {
    WaitForMouseData();
    if (!g_mouseRun) break;
    ReadMouseInput();
    PauseUnlessStopped(kPauseAfterBatchMs);
  }
  OnLogMessage("MouseInputProc exit(0) \n");
  return 0;
}

int ReadMouseInput(void) {
  if (g_lpMouse == nullptr) return 0;
  DIDEVICEOBJECTDATA records[MOUSE_BUFFERED_RECORDS];
  DWORD count = MOUSE_BUFFERED_RECORDS;
  HRESULT result = g_lpMouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
  if (result != DI_OK) {
    // DI_BUFFEROVERFLOW too: motion is missing from the batch, so none of it is sent.
    Reacquire();
    return 0;
  }
  BatchMotion motion = {0, 0};
  for (DWORD i = 0; i < count; i++) {
    if (records[i].dwOfs == DIMOFS_X || records[i].dwOfs == DIMOFS_Y) {
      AddAxisRecord(&motion, records[i].dwOfs == DIMOFS_X,
                    static_cast<int32_t>(records[i].dwData));
    }
  }
  if (g_gameMode3D == 0) return 0;
  SendMotion(motion);
  return 0;
}

void ReleaseDirectInput(void) {
  InterlockedExchange(&g_mouseRun, 0);
  if (g_mouseStopEvent != nullptr) SetEvent(g_mouseStopEvent);
  HANDLE thread = g_mouseThread;
  g_mouseThread = nullptr;
  if (thread != nullptr) {
    bool ended = WaitForSingleObject(thread, MOUSE_THREAD_STOP_WAIT_MS) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (!ended) {
      OnLogMessage("MouseInputProc did not end; DirectInput is left to the process end \n");
      return;
    }
  }
  if (g_lpMouse != nullptr) {
    g_lpMouse->Unacquire();
    g_lpMouse->SetEventNotification(nullptr);
    g_lpMouse->Release();
    g_lpMouse = nullptr;
  }
  if (g_mouseEvent != nullptr) {
    CloseHandle(g_mouseEvent);
    g_mouseEvent = nullptr;
  }
  if (g_lpdi != nullptr) {
    g_lpdi->Release();
    g_lpdi = nullptr;
  }
}
