// A DXVA2 decoder service that stands in for the graphics driver's, handed to the client
// through the DXVA2 module's decoder-service seam. It lists scripted decoder GUIDs, render-target
// formats and configurations; its surfaces are real off-screen surfaces of the real Direct3D 9
// device it is asked for; its decoder records what FFmpeg submits (picture parameters, slice
// controls, bitstream) and paints a known picture, the six colour bars of the test pattern, into
// each target surface at EndFrame. Every object it makes is counted, so a test can tell whether
// anything is still alive.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct FakeServiceScript {
  HRESULT serviceResult = S_OK;  // what asking for the service answers
  std::vector<GUID> guids;
  HRESULT guidsResult = S_OK;
  // Render-target formats per decoder GUID; a GUID without an entry fails
  // GetDecoderRenderTargets.
  std::vector<std::pair<GUID, std::vector<D3DFORMAT>>> targets;
  std::vector<DXVA2_ConfigPictureDecode> configs;
  HRESULT configsResult = S_OK;
  HRESULT createSurfaceResult = S_OK;
  // Surfaces wider or higher than this are refused (E_OUTOFMEMORY, as a driver whose memory
  // they would not fit answers); 0: any size.
  UINT largestSurfaceWidth = 0, largestSurfaceHeight = 0;
  HRESULT createDecoderResult = S_OK;
  // Called on the decoding thread as CreateVideoDecoder begins: a test can hold the opening of
  // the decoder up there.
  std::function<void()> onCreateDecoder;
  // Each picture takes at least this long from BeginFrame to the end of EndFrame: a decoder
  // slower than the stream.
  double decodeMs = 0;
};

// H.264 E, HEVC Main and HEVC Main10, each with NV12 (and YV12) output, and one configuration:
// raw bitstream 1 without encryption.
FakeServiceScript DefaultFakeScript();
// A configuration with these fields and the rest zero.
DXVA2_ConfigPictureDecode FakeConfig(UINT bitstreamRaw, bool encrypted);

// The script for the services made from now on.
void SetFakeScript(const FakeServiceScript& script);
// The decoder-service seam's fake: a new service on `device` (the manager and the handle are
// not used).
HRESULT FakeGetDecoderService(IDirect3DDevice9* device, IDirect3DDeviceManager9* manager,
                              HANDLE deviceHandle, IDirectXVideoDecoderService** service);
// Points the module's seam at the fake with `script`.
void UseFakeDecoderService(const FakeServiceScript& script);

// One picture the fake decoder was asked to decode, as FFmpeg described it.
struct FakePicture {
  int surfaceIndex = -1;  // index of the target in the surfaces the decoder was made with
  bool hevc = false;
  unsigned widthUnits = 0, heightUnits = 0;  // macroblocks (H.264) or minimum coding blocks
  unsigned pixelWidth = 0, pixelHeight = 0;  // the same in pixels
  int number = 0;          // frame_num (H.264) or the picture order count (HEVC)
  int numberWrap = 0;      // frame_num counts modulo this; 0: no wrap
  unsigned pictureParameterBytes = 0, sliceControlBytes = 0, bitstreamBytes = 0;
};

struct FakeSurfaceRequest {
  UINT width, height, count;
  D3DFORMAT format;
};

struct FakeDecoderRequest {
  GUID guid;
  DXVA2_VideoDesc description;
  DXVA2_ConfigPictureDecode config;
  UINT surfaceCount;
};

struct FakeRecord {
  int servicesMade = 0;
  std::vector<FakeSurfaceRequest> surfaceRequests;
  std::vector<FakeDecoderRequest> decoderRequests;
  std::vector<FakePicture> pictures;
};
FakeRecord FakeDxva2Record();
// Forgets the record (live objects stay counted).
void ClearFakeDxva2Record();
// Besides keeping it, each record entry is appended to this file as one line.
void WriteFakeDxva2RecordTo(const std::wstring& path);

// Services and decoders alive, and surfaces made by the fake that someone other than the fake
// still holds.
int FakeDxva2LiveObjects(std::string* detail = nullptr);
// Devices the fake was given that someone other than the fake still holds.
int FakeDxva2DevicesHeld(void);
// Drops the fake's own references to the surfaces and devices it was given; true when each was
// the last one (nothing else kept them alive). Call once everything else should be gone.
bool ReleaseFakeDxva2References(std::string* detail);

// The colour bars the fake paints, left to right, in the picture's width.
extern const char* const kFakeBarNames[6];
