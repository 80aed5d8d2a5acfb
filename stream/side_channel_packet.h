// Byte layout of the two side channels, beside the control stream's (control_packet.h, whose
// byte helpers and header these use): the network-delay probe, the reply to the server-
// operation poll, the cursor request and the two packets of its reply. Every field is read
// and written byte by byte at its offset; the stream-host double answers the same bytes
// through this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "control_packet.h"

// --- Network-delay probe: its type and three little-endian values, no ControlPacketHeader.

enum {
  DELAY_PROBE_OFFSET_TYPE = 0,   // 16 bits, little-endian: NETWORK_DELAY_PROBE_TYPE
  DELAY_PROBE_OFFSET_FIRST = 2,  // 32 bits, little-endian, unlike a header's length
  DELAY_PROBE_OFFSET_SECOND = 6,
  DELAY_PROBE_OFFSET_THIRD = 10,
};

constexpr uint32_t DELAY_PROBE_FIRST = 16;
constexpr uint32_t DELAY_PROBE_SECOND = 100;
constexpr uint32_t DELAY_PROBE_THIRD = 222222;

// `probe` holds NETWORK_DELAY_PROBE_SIZE bytes.
inline void WriteDelayProbe(uint8_t* probe) {
  PutLe16(probe + DELAY_PROBE_OFFSET_TYPE, NETWORK_DELAY_PROBE_TYPE);
  PutLe32(probe + DELAY_PROBE_OFFSET_FIRST, DELAY_PROBE_FIRST);
  PutLe32(probe + DELAY_PROBE_OFFSET_SECOND, DELAY_PROBE_SECOND);
  PutLe32(probe + DELAY_PROBE_OFFSET_THIRD, DELAY_PROBE_THIRD);
}

// --- The host's reply to the server-operation poll (special option 4, value 0, sent on the
// network-delay channel): the special-option layout, whose option field carries the
// operation and whose value field the sub-operation, extended behind it. Little-endian.

enum {
  SERVER_OPERATION_REPLY_CAPACITY = 10240,  // what the client reads of one reply
  SERVER_OPERATION_OFFSET_OPERATION = SPECIAL_OPTION_OFFSET_OPTION,  // 16 bits
  SERVER_OPERATION_OFFSET_SUB = SPECIAL_OPTION_OFFSET_VALUE,         // 32 bits
  SERVER_OPERATION_OFFSET_VALUE = 16,        // 32 bits: operation 4, sub-operation 1
  SERVER_OPERATION_OFFSET_TEXT_LENGTH = 24,  // 32 bits: operation 8
  SERVER_OPERATION_OFFSET_TEXT = 28,         // operation 8: the text, to the reply's end
};

enum {
  SERVER_OPERATION_NOTICE = 4,  // sub-operation 1, 2 or 3
  SERVER_OPERATION_TEXT = 8,    // a text message for the launcher
};

enum {
  SERVER_NOTICE_VALUE = 1,  // carries the value at SERVER_OPERATION_OFFSET_VALUE
  SERVER_NOTICE_SECOND = 2,
  SERVER_NOTICE_THIRD = 3,
};

// --- Cursor request (CONTROL_PACKET_CURSOR_REQUEST): the header, then a 32-bit zero.

enum { CURSOR_REQUEST_OFFSET_ZERO = 10 };

// `request` holds CONTROL_PACKET_CURSOR_REQUEST.size bytes.
inline void WriteCursorRequest(uint8_t* request) {
  WriteControlHeader(request, CONTROL_PACKET_CURSOR_REQUEST);
  PutLe32(request + CURSOR_REQUEST_OFFSET_ZERO, 0);
}

// --- The reply to a cursor request: two packets, ArrowPushHeader and then the body (the
// cursor image as a PNG file).

enum {
  ARROW_PUSH_HEADER_SIZE = 9,          // the least a header packet holds
  ARROW_PUSH_HEADER_OFFSET_MARK = 0,   // 1 byte: ARROW_PUSH_HEADER_MARK
  ARROW_PUSH_HEADER_OFFSET_FIRST = 1,  // 16 bits, little-endian, non-zero
  ARROW_PUSH_HEADER_OFFSET_SECOND = 3, // 16 bits, non-zero; bytes 5 and 6 are not examined
  ARROW_PUSH_HEADER_OFFSET_THIRD = 7,  // 16 bits, non-zero
  ARROW_PUSH_BODY_CAPACITY = 20480,    // what the client reads of one body
};

constexpr uint8_t ARROW_PUSH_HEADER_MARK = 1;

inline bool IsArrowPushHeader(const uint8_t* packet, size_t size) {
  return packet != nullptr && size >= ARROW_PUSH_HEADER_SIZE &&
         packet[ARROW_PUSH_HEADER_OFFSET_MARK] == ARROW_PUSH_HEADER_MARK &&
         GetLe16(packet + ARROW_PUSH_HEADER_OFFSET_FIRST) != 0 &&
         GetLe16(packet + ARROW_PUSH_HEADER_OFFSET_SECOND) != 0 &&
         GetLe16(packet + ARROW_PUSH_HEADER_OFFSET_THIRD) != 0;
}
