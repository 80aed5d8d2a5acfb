// The four input packets byte by byte, and the senders while no control stream can take them.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "control_stream.h"
#include "input_packets.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// Takes the builder's packet (the first `size` bytes) and frees it.
std::vector<uint8_t> Take(uint8_t* packet, size_t size) {
  if (packet == nullptr) return {};
  std::vector<uint8_t> bytes(packet, packet + size);
  free(packet);
  return bytes;
}

struct PacketCase {
  const char* name;
  std::vector<uint8_t> built;  // as the builder made it
  std::vector<uint8_t> expected;
};

TEST(InputPacketsTest, BuildersWriteEveryByteAtItsOffset) {
  const PacketCase cases[] = {
      {"key A down", Take(GetKeyboardPacket(INPUT_KEY_DOWN, 0x41), 20),
       Bytes({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0b, 0x03, 0, 0, 0, 0, 0x41, 0, 0, 0, 0})},
      {"key A up", Take(GetKeyboardPacket(INPUT_KEY_UP, 0x41), 20),
       Bytes({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0b, 0x04, 0, 0, 0, 0, 0x41, 0, 0, 0, 0})},
      {"key code beyond 16 bits keeps its low 16 bits",
       Take(GetKeyboardPacket(INPUT_KEY_DOWN, 0x12345), 20),
       Bytes({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0b, 0x03, 0, 0, 0, 0, 0x45, 0x23, 0, 0, 0})},
      {"left button down at 100,200",
       Take(GetMouseButtonPacket(100, 200, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_DOWN), 19),
       Bytes({0x06, 0x02, 0, 0, 0, 0x11, 0, 0, 0, 0x05, 0x07, 0, 0, 0, 0x01, 0x00, 0x64, 0x00,
              0xc8})},
      {"right button up at 65535,70000 (low 16 bits)",
       Take(GetMouseButtonPacket(65535, 70000, INPUT_MOUSE_BUTTON_RIGHT, INPUT_MOUSE_BUTTON_UP),
            19),
       Bytes({0x06, 0x02, 0, 0, 0, 0x11, 0, 0, 0, 0x05, 0x08, 0, 0, 0, 0x03, 0xff, 0xff, 0x11,
              0x70})},
      {"absolute move to 640,360", Take(GetMouseMoveAbsPacket(640, 360), 23),
       Bytes({0x06, 0x02, 0, 0, 0, 0x11, 0, 0, 0, 0x09, 0x08, 0, 0, 0, 0x02, 0x80, 0x01, 0x68, 0,
              0, 0, 0, 0})},
      {"wheel away from the user", Take(GetMouseWheelPacket(120, 120), 20),
       Bytes({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0a, 0x09, 0, 0, 0, 0x00, 0x78, 0x00, 0x78, 0,
              0})},
      {"wheel towards the user", Take(GetMouseWheelPacket(-120, -240), 20),
       Bytes({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0a, 0x09, 0, 0, 0, 0xff, 0x88, 0xff, 0x10, 0,
              0})},
  };
  for (const PacketCase& c : cases) {
    EXPECT_EQ(c.built, c.expected) << c.name;
  }
}

TEST(InputPacketsTest, SizesOnTheWire) {
  // The wheel packet is built one byte longer than it is sent; the absolute move is sent whole
  // although its length field says 17.
  EXPECT_EQ(CONTROL_PACKET_KEYBOARD.size, 20);
  EXPECT_EQ(CONTROL_PACKET_MOUSE_BUTTON.size, 19);
  EXPECT_EQ(CONTROL_PACKET_MOUSE_MOVE_ABSOLUTE.size, 23);
  EXPECT_EQ(CONTROL_PACKET_MOUSE_WHEEL.size, 19);
  EXPECT_EQ(MOUSE_WHEEL_BUILT_SIZE, 20);
}

// Before the control stream has ever connected (no mutex, no host) and after the shut-down has
// cleared g_controlConnected, every sender returns without sending and without blocking.
TEST(InputPacketsTest, SendersDoNothingWithoutAStream) {
  ASSERT_EQ(g_controlEnetMutex, nullptr);
  ASSERT_EQ(g_controlHost, nullptr);
  for (LONG connected : {1, 0}) {
    InterlockedExchange(&g_controlConnected, connected);
    SendKeyboardInput(INPUT_KEY_DOWN, 0x41);
    SendMouseButtonInput(1, 2, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_DOWN);
    SendMouseMoveAbsInput(3, 4);
    SendMouseWheelInput(120, 120);
  }
  InterlockedExchange(&g_controlConnected, 1);
  EXPECT_EQ(g_controlHost, nullptr);
}

}  // namespace
