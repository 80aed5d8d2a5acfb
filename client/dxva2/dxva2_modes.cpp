/*
 * Maps DXVA2 decoder GUIDs to FFmpeg codec ids and makes the module's choices from what a device
 * lists. ChooseDxva2Mode walks g_dxva2Modes in order. For each entry whose codec matches and whose
 * GUID the device lists, it asks the caller's callback for that mode's render-target formats, and
 * it accepts the first mode that offers NV12. The configuration functions score and pick among a
 * decoder's configurations. The size helpers give the surface alignment and pool size for a codec.
 */
#include "dxva2_modes.h"

#include <stdio.h>

const GUID kDxva2ModeMPEG2_VLD = {0xee27417f, 0x5e28, 0x4e65, {0xbe, 0xea, 0x1d, 0x26, 0xb5, 0x08, 0xad, 0xc9}};
const GUID kDxva2ModeMPEG2and1_VLD = {0x86695f12, 0x340e, 0x4f04, {0x9f, 0xd3, 0x92, 0x53, 0xdd, 0x32, 0x74, 0x60}};
const GUID kDxva2ModeH264_F = {0x1b81be69, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
const GUID kDxva2ModeH264_E = {0x1b81be68, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
const GUID kDxva2ModeIntelH264 = {0x604f8e68, 0x4951, 0x4c54, {0x88, 0xfe, 0xab, 0xd2, 0x5c, 0x15, 0xb3, 0xd6}};
const GUID kDxva2ModeVC1_D2010 = {0x1b81bea4, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
const GUID kDxva2ModeVC1_D = {0x1b81bea3, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};
const GUID kDxva2ModeHEVC_VLD_Main = {0x5b11d51b, 0x2f4c, 0x4452, {0xbc, 0xc3, 0x09, 0xf2, 0xa1, 0x16, 0x0c, 0xc0}};
const GUID kDxva2ModeHEVC_VLD_Main10 = {0x107af0e0, 0xef1a, 0x4d19, {0xab, 0xa8, 0x67, 0xa1, 0x63, 0x07, 0x3d, 0x13}};
const GUID kDxva2ModeVP9_VLD_Profile0 = {0x463707f8, 0xa1d0, 0x4585, {0x87, 0x6d, 0x83, 0xaa, 0x6d, 0x60, 0xb8, 0x9e}};
const GUID kDxva2NoEncrypt = {0x1b81bed0, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}};

// Order is preference. A GUID may appear twice, once per codec id (VC1 and WMV3), because matching
// is done per entry. The null entry ends every walk.
const Dxva2Mode g_dxva2Modes[] = {
    {&kDxva2ModeMPEG2_VLD, AV_CODEC_ID_MPEG2VIDEO},
    {&kDxva2ModeMPEG2and1_VLD, AV_CODEC_ID_MPEG2VIDEO},
    {&kDxva2ModeH264_F, AV_CODEC_ID_H264},
    {&kDxva2ModeH264_E, AV_CODEC_ID_H264},
    {&kDxva2ModeIntelH264, AV_CODEC_ID_H264},
    {&kDxva2ModeVC1_D2010, AV_CODEC_ID_VC1},
    {&kDxva2ModeVC1_D2010, AV_CODEC_ID_WMV3},
    {&kDxva2ModeVC1_D, AV_CODEC_ID_VC1},
    {&kDxva2ModeVC1_D, AV_CODEC_ID_WMV3},
    {&kDxva2ModeHEVC_VLD_Main, AV_CODEC_ID_HEVC},
    {&kDxva2ModeHEVC_VLD_Main10, AV_CODEC_ID_HEVC},
    {&kDxva2ModeVP9_VLD_Profile0, AV_CODEC_ID_VP9},
    {nullptr, AV_CODEC_ID_NONE},
};

namespace {

struct FormatName {
  DWORD format;
  const char* name;
};
const FormatName kFormatNames[] = {
    {D3DFMT_YV12_FOURCC_NAME, "YV12"},
    {D3DFMT_NV12_FOURCC, "NV12"},
};

// Linear search; a count of 0 gives false.
bool Listed(const GUID& guid, const GUID* guids, UINT count) {
  for (UINT i = 0; i < count; i++) {
    if (IsEqualGUID(guid, guids[i])) return true;
  }
  return false;
}

void PrintFormat(D3DFORMAT format) {
  const char* name = Dxva2FormatName(format);
  if (name != nullptr) {
    printf("%s is supported for output\n", name);
  } else {
    DWORD code = static_cast<DWORD>(format);
    // An unnamed format is printed as its number and as its four code bytes in memory order; %4.4s
    // prints at most four characters and stops early at a zero byte.
    printf("%d is supported for output (%4.4s)\n", static_cast<int>(format),
           reinterpret_cast<const char*>(&code));
  }
}

}  // namespace

const char* Dxva2FormatName(D3DFORMAT format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.format == static_cast<DWORD>(format)) return entry.name;
  }
  return nullptr;
}

const GUID* ChooseDxva2Mode(enum AVCodecID codec, const GUID* guids, UINT count,
                            RenderTargetsOf targetsOf, void* context) {
  for (const Dxva2Mode* mode = g_dxva2Modes; mode->guid != nullptr; mode++) {
    if (mode->codec != codec || !Listed(*mode->guid, guids, count)) continue;
    D3DFORMAT* formats = nullptr;
    UINT formatCount = 0;
    // A failed callback skips the mode with nothing to free; the formats list is freed only after
    // a successful call.
    if (!targetsOf(context, *mode->guid, &formats, &formatCount)) continue;
    bool nv12 = false;
    // Every format is printed, even after NV12 has been seen, so the whole list shows in the
    // output.
    for (UINT i = 0; i < formatCount; i++) {
      PrintFormat(formats[i]);
      if (static_cast<DWORD>(formats[i]) == D3DFMT_NV12_FOURCC) nv12 = true;
    }
    // The list is freed whether or not the mode is taken.
    CoTaskMemFree(formats);
    if (nv12) return mode->guid;
  }
  return nullptr;
}

int ScoreDxva2Configuration(const DXVA2_ConfigPictureDecode& config, enum AVCodecID codec) {
  int score = 0;
  // Worked scores: raw 2 on H.264 without encryption gives 2+16=18, raw 1 with encryption gives 1,
  // and raw 2 on HEVC gives 0, whatever the encryption.
  if (config.ConfigBitstreamRaw == 1) {
    score = 1;
  } else if (codec == AV_CODEC_ID_H264 && config.ConfigBitstreamRaw == 2) {
    score = 2;
  } else {
    return 0;
  }
  if (IsEqualGUID(config.guidConfigBitstreamEncryption, kDxva2NoEncrypt)) score += 16;
  return score;
}

int ChooseDxva2Configuration(const DXVA2_ConfigPictureDecode* configs, UINT count,
                             enum AVCodecID codec) {
  // bestScore starts at 0, so a configuration scoring 0 is never chosen. The strict comparison
  // keeps the first of equal scores: scores 17, 18, 18 give index 1.
  int best = -1, bestScore = 0;
  for (UINT i = 0; i < count; i++) {
    int score = ScoreDxva2Configuration(configs[i], codec);
    if (score > bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  return best;
}

unsigned Dxva2SurfaceAlignment(enum AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_MPEG2VIDEO:
      return 32;
    case AV_CODEC_ID_HEVC:
      return 128;
    default:
      return 16;
  }
}

// Worked counts: H.264 with 3 frame threads gives 4+16+3=23; MPEG-2 with 0 threads gives 4+2=6. A
// negative thread count adds nothing.
unsigned Dxva2SurfaceCount(enum AVCodecID codec, int frameThreads) {
  unsigned count = 4;
  switch (codec) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
      count += 16;
      break;
    case AV_CODEC_ID_VP9:
      count += 8;
      break;
    default:
      count += 2;
      break;
  }
  return count + (frameThreads > 0 ? static_cast<unsigned>(frameThreads) : 0);
}

unsigned AlignDxva2Size(unsigned size, unsigned alignment) {
  // Precondition: alignment is non-zero. Worked: 1080 at 16 gives 1095/16=68, then 68*16=1088;
  // 1080 at 128 gives 1207/128=9, then 9*128=1152.
  return (size + alignment - 1) / alignment * alignment;
}
