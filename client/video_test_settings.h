// What a test may change in the streaming client's video path (the render thread and the DXVA2
// module), each behind the one operation that stands for it, as the core's are in
// stream/test_settings.h. The program the build ships links client/video_shipped_settings.cpp:
// the specified pauses, the platform's own decoder service and no observer. Test builds link
// tests/support/kestrio_test_settings.cpp instead, which reads them from the environment. The
// link chooses, never a setting.
#pragma once

#include <windows.h>
#include <stdint.h>

struct IDirect3DDevice9;
struct IDirect3DDeviceManager9;
struct IDirectXVideoDecoderService;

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
