/*
 * Builds the control-stream packets for key, mouse-button, absolute mouse-move and wheel events.
 * Each builder takes a zeroed buffer with its shape's header from NewInputPacket, then writes its
 * fields at the offsets in input_packets.h. The action and key code are little-endian; coordinates
 * and wheel values are big-endian through the local PutBe16.
 */
#include "input_packets.h"

#include <stdlib.h>

namespace {

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Keeps the low 16 bits in two's complement: -1 becomes 0xFFFF, and 70000 becomes 4464.
uint16_t Low16(int value) { return static_cast<uint16_t>(static_cast<unsigned int>(value)); }

// A zeroed packet of `size` bytes with the header of `shape`.
uint8_t* NewInputPacket(const ControlPacketShape& shape, size_t size) {
  // calloc zeroes every byte no builder writes, which is what fills each layout's zero fields.
  uint8_t* packet = static_cast<uint8_t*>(calloc(1, size));
  if (packet != nullptr) WriteControlHeader(packet, shape);
  return packet;
}

}  // namespace

uint8_t* GetKeyboardPacket(int action, int virtualKey) {
  uint8_t* packet = NewInputPacket(CONTROL_PACKET_KEYBOARD, CONTROL_PACKET_KEYBOARD.size);
  if (packet == nullptr) return nullptr;
  packet[KEYBOARD_OFFSET_ACTION] = static_cast<uint8_t>(action);
  PutLe16(packet + KEYBOARD_OFFSET_KEY, Low16(virtualKey));
  return packet;
}

uint8_t* GetMouseButtonPacket(int x, int y, int button, int action) {
  uint8_t* packet = NewInputPacket(CONTROL_PACKET_MOUSE_BUTTON, CONTROL_PACKET_MOUSE_BUTTON.size);
  if (packet == nullptr) return nullptr;
  packet[MOUSE_BUTTON_OFFSET_ACTION] = static_cast<uint8_t>(action);
  PutBe32(packet + MOUSE_BUTTON_OFFSET_BUTTON, static_cast<uint32_t>(button));
  PutBe16(packet + MOUSE_BUTTON_OFFSET_X, Low16(x));
  PutBe16(packet + MOUSE_BUTTON_OFFSET_Y, Low16(y));
  return packet;
}

uint8_t* GetMouseMoveAbsPacket(int x, int y) {
  uint8_t* packet = NewInputPacket(CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE,
                                   CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE.size);
  if (packet == nullptr) return nullptr;
  PutLe32(packet + MOUSE_MOVE_ABS_OFFSET_MARKER, MOUSE_MOVE_ABS_MARKER);
  PutBe16(packet + MOUSE_MOVE_ABS_OFFSET_X, Low16(x));
  PutBe16(packet + MOUSE_MOVE_ABS_OFFSET_Y, Low16(y));
  return packet;
}

uint8_t* GetMouseWheelPacket(int firstValue, int secondValue) {
  // MOUSE_WHEEL_BUILT_SIZE rather than the shape's size, so the zero field at offset 18 fits; only
  // the shape's size is sent.
  uint8_t* packet = NewInputPacket(CONTROL_PACKET_MOUSE_WHEEL, MOUSE_WHEEL_BUILT_SIZE);
  if (packet == nullptr) return nullptr;
  PutLe32(packet + MOUSE_WHEEL_OFFSET_MARKER, MOUSE_WHEEL_MARKER);
  PutBe16(packet + MOUSE_WHEEL_OFFSET_FIRST, Low16(firstValue));
  PutBe16(packet + MOUSE_WHEEL_OFFSET_SECOND, Low16(secondValue));
  return packet;
}
