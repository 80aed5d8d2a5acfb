// What the DXVA2 module knows of decoder modes, output formats and configurations, and the
// choices it makes among what a device offers. Pure functions over the lists a decoder service
// returns, so that every preference can be checked without a device.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

// Decoder GUIDs, by the platform's names where it has one.
extern const GUID kDxva2ModeMPEG2_VLD;        // DXVA2_ModeMPEG2_VLD
extern const GUID kDxva2ModeMPEG2and1_VLD;    // DXVA2_ModeMPEG2and1_VLD
extern const GUID kDxva2ModeH264_F;           // DXVA2_ModeH264_F
extern const GUID kDxva2ModeH264_E;           // DXVA2_ModeH264_E
extern const GUID kDxva2ModeIntelH264;        // Intel's H.264 decoder
extern const GUID kDxva2ModeVC1_D2010;        // DXVA2_ModeVC1_D2010
extern const GUID kDxva2ModeVC1_D;            // DXVA2_ModeVC1_D
extern const GUID kDxva2ModeHEVC_VLD_Main;    // DXVA2_ModeHEVC_VLD_Main
extern const GUID kDxva2ModeHEVC_VLD_Main10;  // DXVA2_ModeHEVC_VLD_Main10
extern const GUID kDxva2ModeVP9_VLD_Profile0; // DXVA2_ModeVP9_VLD_Profile0
extern const GUID kDxva2NoEncrypt;            // DXVA2_NoEncrypt

struct Dxva2Mode {
  const GUID* guid;  // null ends the table
  enum AVCodecID codec;
};
// Searched in this order: for H.264, F before E before Intel's; for HEVC, Main before Main10.
extern const Dxva2Mode g_dxva2Modes[];

enum : DWORD {
  D3DFMT_NV12_FOURCC = MAKEFOURCC('N', 'V', '1', '2'),
  D3DFMT_YV12_FOURCC_NAME = MAKEFOURCC('Y', 'V', '1', '2'),
};
// "YV12" or "NV12"; null for a format without a printed name.
const char* Dxva2FormatName(D3DFORMAT format);

// The first mode of g_dxva2Modes for `codec` that `guids` lists and for which `targetsOf`
// offers NV12; `targetsOf` prints every format it is asked about. Null when there is none.
// `targetsOf` answers false when the device cannot tell the formats of that mode, which then
// counts as offering none.
typedef bool (*RenderTargetsOf)(void* context, const GUID& guid, D3DFORMAT** formats,
                                UINT* count);
const GUID* ChooseDxva2Mode(enum AVCodecID codec, const GUID* guids, UINT count,
                            RenderTargetsOf targetsOf, void* context);

// Score of a configuration: 1 for raw bitstream 1, 2 for raw bitstream 2 on H.264, 0 (not
// usable) for anything else; 16 more without encryption.
int ScoreDxva2Configuration(const DXVA2_ConfigPictureDecode& config, enum AVCodecID codec);
// Index of the best configuration, the first of equal scores; -1 when none is usable.
int ChooseDxva2Configuration(const DXVA2_ConfigPictureDecode* configs, UINT count,
                             enum AVCodecID codec);

// Surfaces are sized to a multiple of this.
unsigned Dxva2SurfaceAlignment(enum AVCodecID codec);
// 4 for the decoder's own use, the codec's reference frames, and one per frame thread.
unsigned Dxva2SurfaceCount(enum AVCodecID codec, int frameThreads);
// `size` rounded up to a multiple of `alignment`.
unsigned AlignDxva2Size(unsigned size, unsigned alignment);
