// The datagrams of the media streams as the host writes them: an access unit cut into video
// datagrams, an Opus packet in one audio datagram. The fields the client reads have their
// offsets in stream/rtp_packet.h; the host also fills the ones it does not read (version,
// timestamp, SSRC), whose offsets are here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "../../stream/rtp_packet.h"

namespace rtp_wire {

constexpr uint8_t kVersion2 = 0x80;  // byte 0: version 2, no padding, no extension, no CSRC
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kVideoPayloadType = RTP_VIDEO_END_OF_FRAME_TYPE & ~kMarkerBit;  // 102
constexpr size_t kTimestamp = 4;  // 32 bits, network order
constexpr size_t kSsrc = 8;       // 32 bits, network order
constexpr uint32_t kVideoSsrc = 0x56494445;
constexpr uint32_t kAudioSsrc = 0x41554449;

constexpr size_t kLargestVideoDatagram = 1024;  // the client's receive buffer
constexpr size_t kVideoHeaders = RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH;
// A first datagram with exactly these flags has its payload start this many bytes late.
constexpr uint8_t kFlagsStartWithSkip = VIDEO_FLAG_START_OF_FRAME | 0x1;
constexpr size_t kSkippedBytes = 8;
constexpr uint8_t kSkippedByteValue = 0xEE;  // not zero: a client that reads them sees junk

constexpr uint32_t kVideoClockHz = 90000;
constexpr uint32_t kAudioSamplesPerPacket = 240;  // 5 ms at 48 kHz

}  // namespace rtp_wire

struct VideoFrameLayout {
  uint32_t frameNumber = 0;
  uint32_t timestamp = 0;
  uint16_t firstSequence = 0;  // of the frame's first datagram; each next one adds 1
  // The first datagram of a frame of two or more datagrams carries flags 5 and the skipped
  // bytes; a frame of one datagram keeps flags 6, whose payload starts at once.
  bool skipOnStart = false;
};

// The frame's datagrams in order: at most 1024 bytes each, every one full but the last.
// Flags 4 on the first, 2 on the last, 6 on an only one; the marker bit on the last.
std::vector<std::vector<uint8_t>> VideoDatagramsOf(const uint8_t* unit, size_t length,
                                                   const VideoFrameLayout& layout);

std::vector<uint8_t> AudioDatagramOf(uint16_t sequence, uint32_t timestamp,
                                     const std::vector<uint8_t>& opus);
