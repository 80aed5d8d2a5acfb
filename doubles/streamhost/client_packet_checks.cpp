/*
 * Checks raw client packets against the control_layout offsets. Each check compares fixed fields
 * with the client's constants and names every mismatch in a comma-separated problems string, yet
 * still returns the values it could read. Length and kind are read big-endian, the other fields
 * little-endian.
 */
#include "client_packet_checks.h"

#include <string.h>

#include "control_layout.h"
#include "host_record.h"
#include "wire_bytes.h"

namespace layout = control_layout;

namespace {

void Note(const char* problem, std::string* problems) {
  // Joins the names with commas: noting "length" and then "kind" gives "length,kind".
  if (!problems->empty()) *problems += ',';
  *problems += problem;
}

bool AllZero(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

}  // namespace

uint16_t PacketType(const uint8_t* data, size_t size) {
  return size < layout::kHeaderSize ? 0 : GetLe16(&data[layout::kType]);
}

StreamStartCheck CheckStreamStart(const uint8_t* data, size_t size) {
  namespace sl = layout::start;
  StreamStartCheck check;
  check.accessHex = "-";
  if (size != sl::kSize) {
    Note("size", &check.problems);
    // A shorter packet would be read past its end, so only "size" is reported and accessHex stays
    // "-". A longer packet is still checked field by field.
    if (size < sl::kSize) return check;
  }
  if (GetBe32(&data[layout::kLength]) != sl::kLengthValue) Note("length", &check.problems);
  if (GetBe32(&data[layout::kKind]) != sl::kKindValue) Note("kind", &check.problems);
  if (data[sl::kMarker] != sl::kMarkerValue) Note("marker", &check.problems);
  if (memcmp(&data[sl::kFixedA], sl::kFixedAValue, 4) != 0) Note("fixed15", &check.problems);
  check.hevcAllowed = data[sl::kHevcAllowed];
  // A value above 1 is noted but still returned, so the test sees what was sent.
  if (check.hevcAllowed > 1) Note("hevc", &check.problems);
  if (memcmp(&data[sl::kFixedB], sl::kFixedBValue, 4) != 0) Note("fixed20", &check.problems);
  check.width = GetLe16(&data[sl::kWidth]);
  check.height = GetLe16(&data[sl::kHeight]);
  // Width and height appear twice in the packet, and each second copy must equal the first.
  if (GetLe16(&data[sl::kWidthAgain]) != check.width) Note("width24", &check.problems);
  if (GetLe16(&data[sl::kHeightAgain]) != check.height) Note("height26", &check.problems);
  if (GetLe32(&data[sl::kFixedC]) != sl::kFixedCValue) Note("fixed28", &check.problems);
  check.accessHex = HexOf(&data[sl::kAccess], sl::kAccessSize);
  if (GetLe16(&data[sl::kFixedD]) != sl::kFixedDValue) Note("fixed64", &check.problems);
  if (!AllZero(&data[sl::kTrailer], sl::kTrailerSize)) Note("trailer", &check.problems);
  return check;
}

SpecialOptionCheck CheckSpecialOption(const uint8_t* data, size_t size) {
  namespace ol = layout::option;
  SpecialOptionCheck check;
  if (size != ol::kSize) Note("size", &check.problems);
  // Each read is guarded by the size it needs, so a short packet reports "size" and "truncated"
  // and leaves option and value at zero.
  if (size >= layout::kHeaderSize) {
    if (GetBe32(&data[layout::kLength]) != ol::kLengthValue) Note("length", &check.problems);
    if (GetBe32(&data[layout::kKind]) != ol::kKindValue) Note("kind", &check.problems);
  }
  if (size >= ol::kValue + 4) {
    check.option = GetLe16(&data[ol::kOption]);
    check.value = GetLe32(&data[ol::kValue]);
  } else {
    Note("truncated", &check.problems);
  }
  if (size >= ol::kSize && !AllZero(&data[ol::kPadding], ol::kPaddingSize))
    Note("padding", &check.problems);
  return check;
}
