// Layout of the RTP datagrams of the video and audio streams, and the wrap-safe order of their
// 16-bit numbers. Every field is read and written byte by byte through the offsets below;
// callers check the datagram's length before they read a field.
#pragma once

#include <stdint.h>

// --- RTP header.
enum {
  RTP_OFFSET_FLAGS = 0,         // version, padding, extension bit, CSRC count
  RTP_OFFSET_PAYLOAD_TYPE = 1,  // marker bit (0x80) and payload type
  RTP_OFFSET_SEQUENCE = 2,      // 16 bits: network order on the wire, host order once rewritten
  RTP_HEADER_LENGTH = 12,
  RTP_EXTENDED_HEADER_LENGTH = 16,  // the extension bit adds 4 bytes; the CSRC count is ignored
};

const uint8_t RTP_EXTENSION_BIT = 0x10;
const uint8_t RTP_VIDEO_END_OF_FRAME_TYPE = 0xE6;  // marker set, payload type 102
const uint8_t RTP_AUDIO_PAYLOAD_TYPE = 0x61;       // marker clear, payload type 97

// --- Video header, the 16 bytes behind the RTP header of every video datagram (little-endian).
enum {
  VIDEO_HEADER_OFFSET_FRAME_NUMBER = 4,  // 32 bits
  VIDEO_HEADER_OFFSET_FLAGS = 8,
  VIDEO_HEADER_LENGTH = 16,
};

const uint8_t VIDEO_FLAG_END_OF_FRAME = 0x2;
const uint8_t VIDEO_FLAG_START_OF_FRAME = 0x4;
// Whole flag bytes that also end a frame (besides RTP_VIDEO_END_OF_FRAME_TYPE in the RTP header).
const uint8_t VIDEO_FLAGS_LAST_PACKET = 3;
const uint8_t VIDEO_FLAGS_ONLY_PACKET = 6;

// 12, or 16 when the extension bit is set. The packet holds at least RTP_HEADER_LENGTH bytes.
inline int RtpHeaderLength(const uint8_t* packet) {
  return (packet[RTP_OFFSET_FLAGS] & RTP_EXTENSION_BIT) ? RTP_EXTENDED_HEADER_LENGTH
                                                        : RTP_HEADER_LENGTH;
}

// The receive threads turn the sequence number into host order (little-endian on every target
// of this suite) once, so that the queues read it without swapping.
inline void RtpSequenceToHostOrder(uint8_t* packet) {
  uint8_t high = packet[RTP_OFFSET_SEQUENCE];
  uint8_t low = packet[RTP_OFFSET_SEQUENCE + 1];
  packet[RTP_OFFSET_SEQUENCE] = low;
  packet[RTP_OFFSET_SEQUENCE + 1] = high;
}

// The sequence number after RtpSequenceToHostOrder.
inline uint16_t RtpSequence(const uint8_t* packet) {
  return static_cast<uint16_t>(packet[RTP_OFFSET_SEQUENCE] |
                               (packet[RTP_OFFSET_SEQUENCE + 1] << 8));
}

// Writes a host-order sequence number, as RtpSequenceToHostOrder leaves it.
inline void RtpSetSequence(uint8_t* packet, uint16_t sequence) {
  packet[RTP_OFFSET_SEQUENCE] = static_cast<uint8_t>(sequence & 0xFF);
  packet[RTP_OFFSET_SEQUENCE + 1] = static_cast<uint8_t>(sequence >> 8);
}

// `videoHeader` points behind the RTP header and holds at least VIDEO_HEADER_LENGTH bytes.
inline uint32_t VideoFrameNumber(const uint8_t* videoHeader) {
  const uint8_t* p = videoHeader + VIDEO_HEADER_OFFSET_FRAME_NUMBER;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint8_t VideoFlags(const uint8_t* videoHeader) {
  return videoHeader[VIDEO_HEADER_OFFSET_FLAGS];
}

// Serial order of 16-bit numbers that wrap from 65535 to 0: `a` comes before `b` when b lies
// less than half the range ahead of it (a signed 16-bit difference below zero).
inline bool Serial16Before(uint16_t a, uint16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a - b)) < 0;
}
