// The payload side of a video datagram as the depacketizer reads it: where the H.264/HEVC bytes
// begin behind the 16-byte video header, and the Annex-B start codes and NAL header bytes it
// looks for. The video header's own fields (frame number, flags) are laid out in rtp_packet.h.
#pragma once

#include <stdint.h>

#include "rtp_packet.h"

enum {
  VIDEO_PAYLOAD_OFFSET = VIDEO_HEADER_LENGTH,  // 16
  // A start-of-frame packet whose flags byte is exactly VIDEO_FLAGS_EXTENDED_START carries 8
  // more header bytes before its payload.
  VIDEO_EXTENDED_PAYLOAD_OFFSET = VIDEO_HEADER_LENGTH + 8,  // 24
};

const uint8_t VIDEO_FLAGS_EXTENDED_START = 5;

// --- Annex-B.
enum {
  START_CODE_SHORT_LENGTH = 3,  // 00 00 01
  START_CODE_LONG_LENGTH = 4,   // 00 00 00 01
};

// NAL header bytes behind a 4-byte start code that name a parameter set.
const uint8_t NAL_HEVC_VPS = 0x40;
const uint8_t NAL_HEVC_SPS = 0x42;
const uint8_t NAL_HEVC_PPS = 0x44;
const uint8_t NAL_H264_SPS = 0x67;  // nal_ref_idc 3
const uint8_t NAL_H264_PPS = 0x68;  // nal_ref_idc 3
const uint8_t NAL_H264_IDR = 0x65;  // nal_ref_idc 3

// The frame number, 32 bits, of the video header at `videoHeader`, which holds at least
// VIDEO_HEADER_LENGTH bytes. Written byte by byte (tests and doubles build packets with it).
inline void SetVideoFrameNumber(uint8_t* videoHeader, uint32_t frameNumber) {
  uint8_t* p = videoHeader + VIDEO_HEADER_OFFSET_FRAME_NUMBER;
  p[0] = static_cast<uint8_t>(frameNumber);
  p[1] = static_cast<uint8_t>(frameNumber >> 8);
  p[2] = static_cast<uint8_t>(frameNumber >> 16);
  p[3] = static_cast<uint8_t>(frameNumber >> 24);
}

inline void SetVideoFlags(uint8_t* videoHeader, uint8_t flags) {
  videoHeader[VIDEO_HEADER_OFFSET_FLAGS] = flags;
}

// Serial order of 32-bit frame numbers that wrap from 0xFFFFFFFF to 0: `a` lies ahead of `b`
// when it is less than half the range after it.
inline bool FrameNumberAfter(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) > 0;
}
