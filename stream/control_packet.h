// Byte layout of the control stream: the ControlPacketHeader at the front of every packet the
// client sends there (and of the host's replies to special options), the type, size, length
// and kind of each packet of the stream, and the fields of the packets the core builds and
// reads. Fields are written and read byte by byte through the offsets below, so nothing
// depends on structure packing or on the machine's byte order. The stream-host test double
// reads and answers the same bytes through this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

// --- Byte writers and readers.

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t GetLe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline uint32_t GetBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// --- ControlPacketHeader.

enum {
  CONTROL_HEADER_OFFSET_TYPE = 0,    // 16 bits, little-endian
  CONTROL_HEADER_OFFSET_LENGTH = 2,  // 32 bits, big-endian; as a rule the packet size less 2
  CONTROL_HEADER_OFFSET_KIND = 6,    // 32 bits, big-endian
  CONTROL_HEADER_SIZE = 10,
};

// What the header of one packet of the stream holds, and the packet's whole size.
struct ControlPacketShape {
  uint16_t type;
  uint16_t size;
  uint32_t length;
  uint32_t kind;
};

// Every packet with a header that the client sends on an ENet channel.
constexpr ControlPacketShape CONTROL_PACKET_LOSS_REPORT = {0x0201, 42, 40, 0};
constexpr ControlPacketShape CONTROL_PACKET_KEYBOARD = {0x0206, 20, 18, 11};
constexpr ControlPacketShape CONTROL_PACKET_MOUSE_BUTTON = {0x0206, 19, 17, 5};
// The host reads 17 here, not the size less 2.
constexpr ControlPacketShape CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE = {0x0206, 23, 17, 9};
constexpr ControlPacketShape CONTROL_PACKET_MOUSE_WHEEL = {0x0206, 19, 18, 10};
constexpr ControlPacketShape CONTROL_PACKET_MOUSE_MOVE_RELATIVE = {0x0206, 18, 16, 14};
constexpr ControlPacketShape CONTROL_PACKET_STREAM_START = {0x0208, 70, 68, 0};
// The length field holds the whole packet here, not its size less 2; the host's reply to an
// option has the same shape.
constexpr ControlPacketShape CONTROL_PACKET_SPECIAL_OPTION = {0x0211, 28, 28, 5};
constexpr ControlPacketShape CONTROL_PACKET_CURSOR_REQUEST = {0x0212, 14, 12, 0};
constexpr ControlPacketShape CONTROL_PACKET_IDR_REQUEST = {0x0301, 34, 32, 0};

// The network-delay probe carries its type and three little-endian 32-bit values, no header.
enum {
  NETWORK_DELAY_PROBE_TYPE = 0x0210,
  NETWORK_DELAY_PROBE_SIZE = 14,
};

inline void WriteControlHeader(uint8_t* packet, const ControlPacketShape& shape) {
  PutLe16(packet + CONTROL_HEADER_OFFSET_TYPE, shape.type);
  PutBe32(packet + CONTROL_HEADER_OFFSET_LENGTH, shape.length);
  PutBe32(packet + CONTROL_HEADER_OFFSET_KIND, shape.kind);
}

// The packet holds at least CONTROL_HEADER_SIZE bytes.
inline uint16_t ControlPacketType(const uint8_t* packet) {
  return GetLe16(packet + CONTROL_HEADER_OFFSET_TYPE);
}
inline uint32_t ControlPacketLength(const uint8_t* packet) {
  return GetBe32(packet + CONTROL_HEADER_OFFSET_LENGTH);
}
inline uint32_t ControlPacketKind(const uint8_t* packet) {
  return GetBe32(packet + CONTROL_HEADER_OFFSET_KIND);
}

// --- Special option, and the host's reply to it (CONTROL_PACKET_SPECIAL_OPTION).

enum {
  SPECIAL_OPTION_OFFSET_OPTION = 10,   // 16 bits, little-endian
  SPECIAL_OPTION_OFFSET_VALUE = 12,    // 32 bits, little-endian
  SPECIAL_OPTION_OFFSET_PADDING = 16,  // zero to the end
  SPECIAL_OPTION_PADDING_SIZE = 12,
};

enum {
  SPECIAL_OPTION_ALT_TAB = 1,                // value 0
  SPECIAL_OPTION_CTRL_SHIFT_ESC = 2,         // value 0
  SPECIAL_OPTION_BITRATE = 3,                // value: bit/s
  SPECIAL_OPTION_POLL_SERVER_OPERATION = 4,  // value 0
  SPECIAL_OPTION_CLIENT_QUIT = 6,            // value 0
  SPECIAL_OPTION_GAME_MODE = 11,             // value GAME_MODE_2D or GAME_MODE_3D
};

enum {
  GAME_MODE_2D = 2,
  GAME_MODE_3D = 3,
};

// --- Stream start (CONTROL_PACKET_STREAM_START); every byte not named here is zero.

enum {
  STREAM_START_OFFSET_MARKER = 10,        // 1 byte
  STREAM_START_OFFSET_WIDTH = 11,         // 16 bits, little-endian
  STREAM_START_OFFSET_HEIGHT = 13,        // 16 bits, little-endian
  STREAM_START_OFFSET_FIXED_15 = 15,      // 4 bytes
  STREAM_START_OFFSET_HEVC_ALLOWED = 19,  // 1 byte: 1 or 0
  STREAM_START_OFFSET_FIXED_20 = 20,      // 4 bytes
  STREAM_START_OFFSET_WIDTH_AGAIN = 24,   // 16 bits, little-endian
  STREAM_START_OFFSET_HEIGHT_AGAIN = 26,  // 16 bits, little-endian
  STREAM_START_OFFSET_FIXED_28 = 28,      // 32 bits, little-endian
  STREAM_START_OFFSET_ACCESS = 32,        // the access string's first 32 bytes, unchanged
  STREAM_START_ACCESS_SIZE = 32,
  STREAM_START_OFFSET_FIXED_64 = 64,      // 16 bits, little-endian
  STREAM_START_OFFSET_TRAILER = 66,       // 4 zero bytes
  STREAM_START_TRAILER_SIZE = 4,
};

constexpr uint8_t STREAM_START_MARKER = 2;
constexpr uint8_t STREAM_START_FIXED_15[4] = {0x3c, 0x00, 0x00, 0x04};
constexpr uint8_t STREAM_START_FIXED_20[4] = {0x02, 0x03, 0x01, 0x00};
constexpr uint32_t STREAM_START_FIXED_28 = 10000000;
constexpr uint16_t STREAM_START_FIXED_64 = 20;

// --- The host's reply to the stream start: exactly this many bytes, no header.

enum {
  HANDSHAKE_REPLY_SIZE = 12,
  HANDSHAKE_REPLY_OFFSET_TOKEN = 0,
  HANDSHAKE_REPLY_TOKEN_SIZE = 10,
  HANDSHAKE_REPLY_OFFSET_HEVC = 10,  // HANDSHAKE_REPLY_HEVC when the host streams HEVC
};

constexpr uint8_t HANDSHAKE_REPLY_HEVC = '1';  // any other byte means H.264

// --- Loss report (CONTROL_PACKET_LOSS_REPORT), little-endian behind the header.

enum {
  LOSS_REPORT_OFFSET_COUNT = 10,            // 32 bits, always 0 from this client
  LOSS_REPORT_OFFSET_FIXED_14 = 14,         // 32 bits
  LOSS_REPORT_OFFSET_FIXED_18 = 18,         // 32 bits
  LOSS_REPORT_OFFSET_LAST_GOOD_FRAME = 22,  // 64 bits, the frame number sign-extended
  LOSS_REPORT_OFFSET_ZERO_30 = 30,          // 32 bits
  LOSS_REPORT_OFFSET_ZERO_34 = 34,          // 32 bits
  LOSS_REPORT_OFFSET_FIXED_38 = 38,         // 32 bits
};

constexpr uint32_t LOSS_REPORT_FIXED_14 = 50;
constexpr uint32_t LOSS_REPORT_FIXED_18 = 1000;
constexpr uint32_t LOSS_REPORT_FIXED_38 = 20;

// --- IDR request (CONTROL_PACKET_IDR_REQUEST), little-endian behind the header.

enum {
  IDR_REQUEST_OFFSET_FIRST_FRAME = 10,  // 64 bits, signed
  IDR_REQUEST_OFFSET_LAST_FRAME = 18,   // 64 bits, signed
  IDR_REQUEST_OFFSET_ZERO_26 = 26,      // 32 bits
  IDR_REQUEST_OFFSET_ZERO_30 = 30,      // 32 bits
};

// The request covers this many frames up to the last one seen, or frames 0 to this many
// while fewer have been seen.
constexpr int IDR_REQUEST_FRAME_SPAN = 32;
