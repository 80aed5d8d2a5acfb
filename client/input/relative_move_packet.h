// The relative mouse move of 3D game mode (CONTROL_PACKET_MOUSE_MOVE_RELATIVE, 18 bytes), the
// application's own input packet, and the motion of one batch of DirectInput records.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "control_packet.h"

enum {
  RELATIVE_MOVE_OFFSET_MARKER = 10,  // 32 bits, little-endian: RELATIVE_MOVE_MARKER
  RELATIVE_MOVE_OFFSET_X = 14,       // 16 bits, big-endian, two's complement
  RELATIVE_MOVE_OFFSET_Y = 16,       // 16 bits, big-endian, two's complement
};
constexpr uint32_t RELATIVE_MOVE_MARKER = 7;

// Writes the whole packet into `packet` (CONTROL_PACKET_MOUSE_MOVE_RELATIVE.size bytes).
void BuildRelativeMovePacket(uint8_t* packet, int16_t x, int16_t y);

// The motion of one batch: the sum of its records of each axis, held to the packet's 16-bit
// range. A batch often carries several records of an axis; each is motion of its own.
struct BatchMotion {
  int64_t x;
  int64_t y;
};
void AddAxisRecord(BatchMotion* motion, bool xAxis, int32_t value);
int16_t ClampMotion(int64_t sum);
