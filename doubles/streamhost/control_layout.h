// Byte layouts of the control-stream packets that the double reads (what the client sends)
// and writes (the host's replies). The client's own layout header did not exist yet when the
// double was written, so it keeps this small one; the two must describe the same bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace control_layout {

// Header at the start of every packet on the control stream.
constexpr size_t kType = 0;    // 2 bytes, little-endian
constexpr size_t kLength = 2;  // 4 bytes, big-endian; as a rule the packet size less 2
constexpr size_t kKind = 6;    // 4 bytes, big-endian
constexpr size_t kHeaderSize = 10;

constexpr uint16_t kTypeLossReport = 0x0201;
constexpr uint16_t kTypeInput = 0x0206;
constexpr uint16_t kTypeStreamStart = 0x0208;
constexpr uint16_t kTypeSpecialOption = 0x0211;
constexpr uint16_t kTypeIdrRequest = 0x0301;

// The client's stream-start packet; every byte not named here is zero.
namespace start {
constexpr size_t kSize = 70;
constexpr uint32_t kLengthValue = 68;
constexpr uint32_t kKindValue = 0;
constexpr size_t kMarker = 10;  // 1 byte
constexpr uint8_t kMarkerValue = 2;
constexpr size_t kWidth = 11;   // 2 bytes, little-endian
constexpr size_t kHeight = 13;  // 2 bytes, little-endian
constexpr size_t kFixedA = 15;  // 4 bytes
constexpr uint8_t kFixedAValue[4] = {0x3c, 0x00, 0x00, 0x04};
constexpr size_t kHevcAllowed = 19;  // 1 byte: 1 or 0
constexpr size_t kFixedB = 20;       // 4 bytes
constexpr uint8_t kFixedBValue[4] = {0x02, 0x03, 0x01, 0x00};
constexpr size_t kWidthAgain = 24;   // 2 bytes, little-endian
constexpr size_t kHeightAgain = 26;  // 2 bytes, little-endian
constexpr size_t kFixedC = 28;       // 4 bytes, little-endian
constexpr uint32_t kFixedCValue = 10000000;
constexpr size_t kAccess = 32;  // the access string's first 32 bytes, unchanged
constexpr size_t kAccessSize = 32;
constexpr size_t kFixedD = 64;  // 2 bytes, little-endian
constexpr uint16_t kFixedDValue = 20;
constexpr size_t kTrailer = 66;  // 4 zero bytes
constexpr size_t kTrailerSize = 4;
}  // namespace start

// The host's answer to the stream-start packet.
namespace handshake_reply {
constexpr size_t kSize = 12;
constexpr size_t kToken = 0;
constexpr size_t kTokenSize = 10;
constexpr size_t kHevc = 10;  // '1' when the host streams HEVC
constexpr uint8_t kHevcYes = '1';
constexpr uint8_t kHevcNo = '0';
constexpr size_t kUnused = 11;
}  // namespace handshake_reply

// Special option from the client; the host's reply has the same layout.
namespace option {
constexpr size_t kSize = 28;
constexpr uint32_t kLengthValue = 28;  // the whole packet here, not its size less 2
constexpr uint32_t kKindValue = 5;
constexpr size_t kOption = 10;  // 2 bytes, little-endian
constexpr size_t kValue = 12;   // 4 bytes, little-endian
constexpr size_t kPadding = 16;  // 12 zero bytes
constexpr size_t kPaddingSize = 12;
}  // namespace option

}  // namespace control_layout
