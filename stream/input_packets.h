// Input packets: local keyboard and mouse events on their way to the streaming host, each one a
// packet of type 0x0206 on the control stream. The application sends them, in the order they
// were made, through its one input sender. The relative mouse move of 3D game mode is the
// application's own packet.
#pragma once

#include <stdint.h>

#include "control_packet.h"

enum {
  INPUT_KEY_DOWN = 3,
  INPUT_KEY_UP = 4,
  INPUT_MOUSE_BUTTON_DOWN = 7,
  INPUT_MOUSE_BUTTON_UP = 8,
};

enum {
  INPUT_MOUSE_BUTTON_LEFT = 1,
  INPUT_MOUSE_BUTTON_MIDDLE = 2,
  INPUT_MOUSE_BUTTON_RIGHT = 3,
};

// --- Keyboard (CONTROL_PACKET_KEYBOARD): built zeroed, sent whole.
enum {
  KEYBOARD_OFFSET_ACTION = 10,   // 1 byte: INPUT_KEY_DOWN or INPUT_KEY_UP
  KEYBOARD_OFFSET_ZERO_11 = 11,  // 4 zero bytes
  KEYBOARD_OFFSET_KEY = 15,      // 16 bits, little-endian: the virtual-key code's low 16 bits
  KEYBOARD_OFFSET_ZERO_17 = 17,  // 3 zero bytes
};

// --- Mouse button (CONTROL_PACKET_MOUSE_BUTTON): every byte written, sent whole.
enum {
  MOUSE_BUTTON_OFFSET_ACTION = 10,  // 1 byte: INPUT_MOUSE_BUTTON_DOWN or _UP
  MOUSE_BUTTON_OFFSET_BUTTON = 11,  // 32 bits, big-endian: INPUT_MOUSE_BUTTON_*
  MOUSE_BUTTON_OFFSET_X = 15,       // 16 bits, big-endian
  MOUSE_BUTTON_OFFSET_Y = 17,       // 16 bits, big-endian
};

// --- Absolute mouse move (CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE): its length field says 17, yet
// the host takes all 23 bytes; the last five are zero.
enum {
  MOUSE_MOVE_ABS_OFFSET_MARKER = 10,  // 32 bits, little-endian: MOUSE_MOVE_ABS_MARKER
  MOUSE_MOVE_ABS_OFFSET_X = 14,       // 16 bits, big-endian
  MOUSE_MOVE_ABS_OFFSET_Y = 16,       // 16 bits, big-endian
  MOUSE_MOVE_ABS_OFFSET_ZERO_18 = 18, // 5 zero bytes
};
constexpr uint32_t MOUSE_MOVE_ABS_MARKER = 8;

// --- Mouse wheel (CONTROL_PACKET_MOUSE_WHEEL): built with MOUSE_WHEEL_BUILT_SIZE zeroed bytes,
// of which the first CONTROL_PACKET_MOUSE_WHEEL.size are sent.
enum {
  MOUSE_WHEEL_OFFSET_MARKER = 10,  // 32 bits, little-endian: MOUSE_WHEEL_MARKER
  MOUSE_WHEEL_OFFSET_FIRST = 14,   // 16 bits, big-endian, two's complement
  MOUSE_WHEEL_OFFSET_SECOND = 16,  // 16 bits, big-endian, two's complement
  MOUSE_WHEEL_OFFSET_ZERO_18 = 18, // zero; only its first byte is sent
  MOUSE_WHEEL_BUILT_SIZE = 20,
};
constexpr uint32_t MOUSE_WHEEL_MARKER = 9;

// Builders: a new packet (malloc, the caller frees it), or null without memory. Coordinates and
// wheel values travel as their low 16 bits.
uint8_t* GetKeyboardPacket(int action, int virtualKey);
uint8_t* GetMouseButtonPacket(int x, int y, int button, int action);
uint8_t* GetMouseMoveAbsPacket(int x, int y);
uint8_t* GetMouseWheelPacket(int firstValue, int secondValue);

