// The control stream's byte layout under the names the double reads it by. Every value comes
// from the client's own layout (stream/control_packet.h), so the double answers exactly the
// bytes the client writes and reads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../../stream/control_packet.h"

namespace control_layout {

// Header at the start of every packet on the control stream.
constexpr size_t kType = CONTROL_HEADER_OFFSET_TYPE;
constexpr size_t kLength = CONTROL_HEADER_OFFSET_LENGTH;
constexpr size_t kKind = CONTROL_HEADER_OFFSET_KIND;
constexpr size_t kHeaderSize = CONTROL_HEADER_SIZE;

constexpr uint16_t kTypeLossReport = CONTROL_PACKET_LOSS_REPORT.type;
constexpr uint16_t kTypeInput = CONTROL_PACKET_KEYBOARD.type;
constexpr uint16_t kTypeStreamStart = CONTROL_PACKET_STREAM_START.type;
constexpr uint16_t kTypeSpecialOption = CONTROL_PACKET_SPECIAL_OPTION.type;
constexpr uint16_t kTypeIdrRequest = CONTROL_PACKET_IDR_REQUEST.type;

// The client's stream-start packet; every byte not named here is zero.
namespace start {
constexpr size_t kSize = CONTROL_PACKET_STREAM_START.size;
constexpr uint32_t kLengthValue = CONTROL_PACKET_STREAM_START.length;
constexpr uint32_t kKindValue = CONTROL_PACKET_STREAM_START.kind;
constexpr size_t kMarker = STREAM_START_OFFSET_MARKER;
constexpr uint8_t kMarkerValue = STREAM_START_MARKER;
constexpr size_t kWidth = STREAM_START_OFFSET_WIDTH;
constexpr size_t kHeight = STREAM_START_OFFSET_HEIGHT;
constexpr size_t kFixedA = STREAM_START_OFFSET_FIXED_15;
constexpr const uint8_t* kFixedAValue = STREAM_START_FIXED_15;
constexpr size_t kHevcAllowed = STREAM_START_OFFSET_HEVC_ALLOWED;
constexpr size_t kFixedB = STREAM_START_OFFSET_FIXED_20;
constexpr const uint8_t* kFixedBValue = STREAM_START_FIXED_20;
constexpr size_t kWidthAgain = STREAM_START_OFFSET_WIDTH_AGAIN;
constexpr size_t kHeightAgain = STREAM_START_OFFSET_HEIGHT_AGAIN;
constexpr size_t kFixedC = STREAM_START_OFFSET_FIXED_28;
constexpr uint32_t kFixedCValue = STREAM_START_FIXED_28;
constexpr size_t kAccess = STREAM_START_OFFSET_ACCESS;
constexpr size_t kAccessSize = STREAM_START_ACCESS_SIZE;
constexpr size_t kFixedD = STREAM_START_OFFSET_FIXED_64;
constexpr uint16_t kFixedDValue = STREAM_START_FIXED_64;
constexpr size_t kTrailer = STREAM_START_OFFSET_TRAILER;
constexpr size_t kTrailerSize = STREAM_START_TRAILER_SIZE;
}  // namespace start

// The host's answer to the stream-start packet.
namespace handshake_reply {
constexpr size_t kSize = HANDSHAKE_REPLY_SIZE;
constexpr size_t kToken = HANDSHAKE_REPLY_OFFSET_TOKEN;
constexpr size_t kTokenSize = HANDSHAKE_REPLY_TOKEN_SIZE;
constexpr size_t kHevc = HANDSHAKE_REPLY_OFFSET_HEVC;
constexpr uint8_t kHevcYes = HANDSHAKE_REPLY_HEVC;
constexpr uint8_t kHevcNo = '0';  // what this double sends for H.264; the client takes any other byte
constexpr size_t kUnused = HANDSHAKE_REPLY_SIZE - 1;
}  // namespace handshake_reply

// Special option from the client; the host's reply has the same layout.
namespace option {
constexpr size_t kSize = CONTROL_PACKET_SPECIAL_OPTION.size;
constexpr uint32_t kLengthValue = CONTROL_PACKET_SPECIAL_OPTION.length;
constexpr uint32_t kKindValue = CONTROL_PACKET_SPECIAL_OPTION.kind;
constexpr size_t kOption = SPECIAL_OPTION_OFFSET_OPTION;
constexpr size_t kValue = SPECIAL_OPTION_OFFSET_VALUE;
constexpr size_t kPadding = SPECIAL_OPTION_OFFSET_PADDING;
constexpr size_t kPaddingSize = SPECIAL_OPTION_PADDING_SIZE;
}  // namespace option

}  // namespace control_layout
