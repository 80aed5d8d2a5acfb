// The four input packets byte by byte, and the senders while no control stream can take them.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "control_mutex_holder.h"
#include "control_stream.h"
#include "control_test_server.h"
#include "input_packets.h"
#include "input_sender.h"
#include "packet_ledger.h"

namespace {

std::vector<uint8_t> ByteList(std::initializer_list<int> values) {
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
       ByteList({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0b, 0x03, 0, 0, 0, 0, 0x41, 0, 0, 0, 0})},
      {"key A up", Take(GetKeyboardPacket(INPUT_KEY_UP, 0x41), 20),
       ByteList({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0b, 0x04, 0, 0, 0, 0, 0x41, 0, 0, 0, 0})},
      {"key code beyond 16 bits keeps its low 16 bits",
       Take(GetKeyboardPacket(INPUT_KEY_DOWN, 0x12345), 20),
       ByteList({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0b, 0x03, 0, 0, 0, 0, 0x45, 0x23, 0, 0, 0})},
      {"left button down at 100,200",
       Take(GetMouseButtonPacket(100, 200, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_DOWN), 19),
       ByteList({0x06, 0x02, 0, 0, 0, 0x11, 0, 0, 0, 0x05, 0x07, 0, 0, 0, 0x01, 0x00, 0x64, 0x00,
              0xc8})},
      {"right button up at 65535,70000 (low 16 bits)",
       Take(GetMouseButtonPacket(65535, 70000, INPUT_MOUSE_BUTTON_RIGHT, INPUT_MOUSE_BUTTON_UP),
            19),
       ByteList({0x06, 0x02, 0, 0, 0, 0x11, 0, 0, 0, 0x05, 0x08, 0, 0, 0, 0x03, 0xff, 0xff, 0x11,
              0x70})},
      {"absolute move to 640,360", Take(GetMouseMoveAbsPacket(640, 360), 23),
       ByteList({0x06, 0x02, 0, 0, 0, 0x11, 0, 0, 0, 0x09, 0x08, 0, 0, 0, 0x02, 0x80, 0x01, 0x68, 0,
              0, 0, 0, 0})},
      {"wheel away from the user", Take(GetMouseWheelPacket(120, 120), 20),
       ByteList({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0a, 0x09, 0, 0, 0, 0x00, 0x78, 0x00, 0x78, 0,
              0})},
      {"wheel towards the user", Take(GetMouseWheelPacket(-120, -240), 20),
       ByteList({0x06, 0x02, 0, 0, 0, 0x12, 0, 0, 0, 0x0a, 0x09, 0, 0, 0, 0xff, 0x88, 0xff, 0x10, 0,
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

// The four senders while no control stream may take a packet: before the stream has ever
// connected (no mutex yet) and once g_controlConnected is clear with the stream still there
// and its mutex held by another thread. The senders only queue; the input sender's thread then
// sends nothing, does not wait for the mutex, and frees every packet.
TEST(InputPacketsTest, SendersSendNothingWaitForNothingAndFreeTheirPacketsWithoutAStream) {
  ASSERT_EQ(g_controlEnetMutex, nullptr) << "this case must run before any stream exists";
  ASSERT_TRUE(StartInputSender());
  ControlTestServer server;
  ASSERT_TRUE(server.Start(AF_INET));
  for (const char* state : {"never connected", "connected, then no longer usable"}) {
    SCOPED_TRACE(state);
    std::unique_ptr<ControlMutexHolder> holder;
    if (g_controlEnetMutex == nullptr && state[0] != 'n') {
      InterlockedExchange(&g_controlConnected, 1);
      ASSERT_EQ(0, InitConnEnet("127.0.0.1", server.Port()));
    }
    if (g_controlEnetMutex != nullptr) {
      InterlockedExchange(&g_controlConnected, 0);
      holder.reset(new ControlMutexHolder);
    }
    TrackPacketFrees(true);
    SendKeyboardInput(INPUT_KEY_DOWN, 0x41);
    SendMouseButtonInput(1, 2, INPUT_MOUSE_BUTTON_LEFT, INPUT_MOUSE_BUTTON_DOWN);
    SendMouseMoveAbsInput(3, 4);
    SendMouseWheelInput(120, 120);
    // While the mutex is still held: a sender that waited for it would keep its packet.
    EXPECT_TRUE(ControlTestServer::WaitUntil([] { return PacketsLive() == 0; }, 10000))
        << "a packet was kept, or the sender waited for the mutex";
    TrackPacketFrees(false);
    EXPECT_EQ(PacketsBuilt(), 4);
    holder.reset();
    Sleep(200);
    EXPECT_TRUE(server.Received(0x0206).empty()) << "a packet reached the host";
  }
  EXPECT_TRUE(StopInputSender(5000));
  ShutdownControlStream();
  InterlockedExchange(&g_controlConnected, 1);
  server.Stop();
}

}  // namespace
