/*
 * Checks a host reply against the special-option packet's type and kind and the requested option
 * number, and only then reads its little-endian 32-bit value.
 */
#include "option_reply.h"

#include "control_packet.h"

bool ReadOptionConfirmation(const uint8_t* reply, int length, uint16_t option, uint32_t* value) {
  const ControlPacketShape& shape = CONTROL_PACKET_SPECIAL_OPTION;
  if (reply == nullptr || length < SPECIAL_OPTION_OFFSET_VALUE + 4) return false;
  if (ControlPacketType(reply) != shape.type || ControlPacketKind(reply) != shape.kind) return false;
  if (GetLe16(reply + SPECIAL_OPTION_OFFSET_OPTION) != option) return false;
  *value = GetLe32(reply + SPECIAL_OPTION_OFFSET_VALUE);
  return true;
}
