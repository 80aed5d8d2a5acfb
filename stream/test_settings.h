// What a test may change in the streaming client, each behind the one operation that stands for
// it. The program the build ships links stream/shipped_settings.cpp: the specified waits, the
// platform's own decoder service and no observer. Test builds (the test programs, the
// benchmarks and the test build of Kestrio.exe) link tests/support/kestrio_test_settings.cpp
// instead, which reads the settings from the environment. The link chooses, never a setting.
#pragma once

#include <windows.h>
#include <stdint.h>

struct IDirect3DDevice9;
struct IDirect3DDeviceManager9;
struct IDirectXVideoDecoderService;

enum {
  CONTROL_STREAM_WAIT_MS = 10000,
  STATISTICS_SECOND_MS = 1000,
};

// The 10000-ms waits of the ENet channels: the connect waits of the control stream and of both
// side channels, and the control stream's reply wait.
DWORD ControlStreamWaitMs(void);

// One second of the statistics threads' pauses (10 s, 5 s, 2 s and 1 s are that many of it).
DWORD StatisticsSecondMs(void);

// A pause before each packet the input sender sends (0: none), so that tests can keep input
// waiting in its queue as a loaded machine would.
DWORD InputSendPauseMs(void);

// One of the render thread's rebuild pauses (200, 2000 and 5000 ms), which let the graphics
// driver settle, specified as `specifiedMs`.
DWORD RebuildPauseMs(DWORD specifiedMs);

// Where the decoder service of a device comes from. With a device manager it is the manager's
// GetVideoService on the opened handle (the decoding device); without, DXVA2CreateVideoService
// on the device (the start-up probe's throw-away device).
typedef HRESULT (*GetDecoderServiceFn)(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                                       HANDLE deviceHandle, IDirectXVideoDecoderService** service);

// The decoder service that stands in for the platform's for the whole run; null for the
// platform's own.
GetDecoderServiceFn DecoderServiceOverride(void);

// Called on the render thread right after each picture shown, with the number of the frame it
// came from.
void PictureShown(uint32_t frameNumber);
