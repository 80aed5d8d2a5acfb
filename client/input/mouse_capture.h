// Relative mouse motion for 3D game mode, read from DirectInput 8's system mouse: buffered
// data (16 records), background and non-exclusive, so motion is seen whichever window is
// active and the system keeps its mouse. The mouse thread reads and drops batches in 2D game
// mode too, so that 3D mode starts with no motion from before.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>
#include <stdint.h>

#include "control_packet.h"

extern IDirectInput8W* g_lpdi;
extern IDirectInputDevice8W* g_lpMouse;
extern HANDLE g_mouseEvent;  // auto-reset; DirectInput sets it when mouse data arrive
extern volatile LONG g_mouseRun;
extern HANDLE volatile g_mouseThread;
// Rebuilt for every batch that is sent; used by the mouse thread only.
extern uint8_t g_relMovePacket[CONTROL_PACKET_MOUSE_MOVE_RELATIVE.size];

// Results of the set-up; callers only compare them with 0 (and InitDirectInput passes on only
// negative ones).
enum {
  MOUSE_SETUP_NO_DIRECTINPUT = 0x3001,
  MOUSE_SETUP_NO_DEVICE = 0x3002,
  MOUSE_SETUP_COOPERATIVE_LEVEL = 0x3005,
  MOUSE_SETUP_ACQUIRE = 0x3011,
  MOUSE_SETUP_BUFFER_SIZE = 0x3015,
  MOUSE_SETUP_EVENT = 0x3025,
  MOUSE_SETUP_EVENT_NOTIFICATION = 0x3038,
  MOUSE_THREAD_NOT_STARTED = 0x2022,
};

enum {
  MOUSE_BUFFERED_RECORDS = 16,
  // How long the shut-down waits for the mouse thread before it releases the device.
  MOUSE_THREAD_STOP_WAIT_MS = 2000,
  // Between attempts to take back a mouse whose input was lost.
  MOUSE_REACQUIRE_PAUSE_MS = 1000,
};

// Makes g_lpdi, then the mouse device. 0, MOUSE_SETUP_NO_DIRECTINPUT, or a negative result of
// InitMouseDevice; its positive codes are logged there and reach the caller as 0.
int InitDirectInput(HWND window, HINSTANCE instance);

// Creates, configures and acquires g_lpMouse and makes g_mouseEvent. 0, 1 without g_lpdi or a
// window, the data format's own negative result, or a MOUSE_SETUP_ code; every failure logged.
int InitMouseDevice(HWND window);

// Sets g_mouseRun and starts MouseInputProc. 0 or MOUSE_THREAD_NOT_STARTED (not logged).
int StartMouseInputThread(void);

// Waits for mouse data (or the stop), reads one batch, pauses 5 ms; until g_mouseRun is clear.
DWORD WINAPI MouseInputProc(LPVOID unused);

// Takes one batch of up to 16 records and, in 3D game mode, sends its motion as one relative
// move while the control stream is usable. A batch whose read did not plainly succeed (the
// buffer overflowed, the input was lost) is dropped and the device taken back. Returns 0.
int ReadMouseInput(void);

// Stops the mouse thread (flag, wake, join within MOUSE_THREAD_STOP_WAIT_MS), then unacquires
// and releases the device and DirectInput. A thread that did not end in time keeps them: the
// process is ending, and a released device under a running thread would crash it.
void ReleaseDirectInput(void);

// Where DirectInput comes from, and the two system objects the set-up makes (the data event,
// the mouse thread); tests put a fake system mouse in their place and refuse the objects.
struct MouseCaptureSeams {
  HRESULT(WINAPI* directInput8Create)(HINSTANCE instance, DWORD version, REFIID interfaceId,
                                      LPVOID* created, LPUNKNOWN outer);
  HANDLE(WINAPI* createEvent)(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                              BOOL initialState, LPCWSTR name);
  HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE start, LPVOID argument, DWORD flags,
                               LPDWORD threadId);
};
extern MouseCaptureSeams g_mouseCaptureSeams;
