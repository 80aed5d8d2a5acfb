/*
 * Builds the 18-byte relative mouse-move packet, and sums one batch's per-axis records into 64-bit
 * totals that ClampMotion then narrows to the packet's signed 16-bit fields.
 */
#include "relative_move_packet.h"

#include <string.h>

namespace {

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

void BuildRelativeMovePacket(uint8_t* packet, int16_t x, int16_t y) {
  const ControlPacketShape& shape = CONTROL_PACKET_MOUSE_MOVE_RELATIVE;
  memset(packet, 0, shape.size);
  WriteControlHeader(packet, shape);
  PutLe32(packet + RELATIVE_MOVE_OFFSET_MARKER, RELATIVE_MOVE_MARKER);
  // The cast keeps the two's-complement bits: x = -3 becomes 0xFFFD and is written as FF FD.
  PutBe16(packet + RELATIVE_MOVE_OFFSET_X, static_cast<uint16_t>(x));
  PutBe16(packet + RELATIVE_MOVE_OFFSET_Y, static_cast<uint16_t>(y));
}

void AddAxisRecord(BatchMotion* motion, bool xAxis, int32_t value) {
  if (xAxis) {
    motion->x += value;
  } else {
    motion->y += value;
  }
}

int16_t ClampMotion(int64_t sum) {
  if (sum > INT16_MAX) return INT16_MAX;
  if (sum < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(sum);
}
