// The packets the core builds, byte for byte, without a network.
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "connection.h"
#include "control_packet.h"
#include "control_requests.h"
#include "control_stream.h"
#include "control_test_bytes.h"
#include "handshake.h"

namespace {

// 32 bytes with a zero inside: the access string is copied as bytes, not as a text.
const char kAccessString[32] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', '\0', 'l',
                                'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v'};
// The same 32 bytes as kAccessString written in hex, the zero at position 20 included; the start
// packet must embed them verbatim, so a copy that stopped at the zero would show as a mismatch.
const char kAccessHex[] =
    "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 67 68 69 6a 00 6c 6d 6e 6f 70 71 72 73 74 75 76";

class ControlPacketsTest : public ::testing::Test {
 protected:
  // Each case starts from the known access string, because the start packet takes its access bytes
  // from the global g_accessString.
  void SetUp() override { memcpy(g_accessString, kAccessString, sizeof(g_accessString)); }
};

TEST_F(ControlPacketsTest, StreamStartCarriesTheSizeTheHevcFlagAndTheAccessStringUnchanged) {
  struct Case {
    int width, height, hevcAllowed;
    std::string sizeHex, hevcHex;
  };
  // The size bytes are width then height as little-endian 16-bit values: 1920 is 0x0780, written
  // 80 07, and 1080 is 0x0438, written 38 04.
  const Case cases[] = {
      {1920, 1080, 1, "80 07 38 04", "01"},
      {1280, 720, 0, "00 05 d0 02", "00"},
      {2560, 1440, 7, "00 0a a0 05", "01"},  // any non-zero flag is sent as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The packet comes back heap-allocated and is released with free() at the end of each case.
    unsigned char* packet = GetStartStreamPacket(c.width, c.height, c.hevcAllowed);
    ASSERT_NE(nullptr, packet);
    // The size appears twice in the packet; only the size and flag bytes vary between cases, all
    // other bytes are fixed.
    Bytes expected = HexBytes("08 02 00 00 00 44 00 00 00 00 02" + c.sizeHex + "3c 00 00 04" +
                              c.hevcHex + "02 03 01 00" + c.sizeHex + "80 96 98 00" + kAccessHex +
                              "14 00 00 00 00 00");
    // Checks the hex literal itself, so that a miscounted expectation cannot pass as a correct
    // 70-byte packet.
    ASSERT_EQ(70u, expected.size());
    // Comparing hex text makes a failure print both packets in readable form.
    EXPECT_EQ(HexText(expected), HexText(BytesOf(packet, 70)));
    free(packet);
  }
}

TEST_F(ControlPacketsTest, SpecialOptionPackets) {
  struct Case {
    unsigned short option;
    unsigned int value;
    const char* hex;
  };
  // The option value is written little-endian: in the bitrate row 8000000 is 0x007a1200, which
  // shows up as 00 12 7a 00.
  const Case cases[] = {
      {SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D,
       "11 02 00 00 00 1c 00 00 00 05 0b 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {SPECIAL_OPTION_BITRATE, 8000000,
       "11 02 00 00 00 1c 00 00 00 05 03 00 00 12 7a 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {SPECIAL_OPTION_CLIENT_QUIT, 0,
       "11 02 00 00 00 1c 00 00 00 05 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option));
    unsigned char* packet = GetSpecialOptionPacket(c.option, c.value);
    ASSERT_NE(nullptr, packet);
    // Only the first 28 bytes are compared, the length these option packets are sent with by the
    // stream tests.
    EXPECT_EQ(c.hex, HexText(BytesOf(packet, 28)));
    free(packet);
  }
}

TEST_F(ControlPacketsTest, LossReportCarriesTheLastGoodFrameSignExtended) {
  struct Case {
    int lastGood;
    const char* frameHex;
  };
  // The frame number is widened to 8 bytes with its sign: -5 becomes fb followed by seven ff,
  // while a positive value gets four zero bytes on top.
  const Case cases[] = {
      {0, "00 00 00 00 00 00 00 00"},
      {0x01020304, "04 03 02 01 00 00 00 00"},
      {-5, "fb ff ff ff ff ff ff ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("last good " + std::to_string(c.lastGood));
    // Whatever the buffer held before, the whole packet is written.
    Bytes packet(42, 0xee);
    // The expected text spans all 42 bytes, so any byte the fill skipped would still read ee.
    FillLossReportPacket(packet.data(), c.lastGood);
    EXPECT_EQ(HexText(HexBytes(std::string("01 02 00 00 00 28 00 00 00 00 00 00 00 00 32 00 00 00 "
                                           "e8 03 00 00") +
                               c.frameHex + "00 00 00 00 00 00 00 00 14 00 00 00")),
              HexText(packet));
  }
}

TEST_F(ControlPacketsTest, IdrRequestCoversTheLast32FramesSeen) {
  struct Case {
    int lastSeen;
    const char* firstHex;
    const char* lastHex;
  };
  // The packet carries a first and a last frame: normally lastSeen minus 32 and lastSeen (100
  // gives 68, 0x44, and 100, 0x64); below 32 the pair is pinned to 0 and 32, and -1 lands there
  // only because the comparison is signed.
  const Case cases[] = {
      {100, "44 00 00 00 00 00 00 00", "64 00 00 00 00 00 00 00"},  // 68 to 100
      {10, "00 00 00 00 00 00 00 00", "20 00 00 00 00 00 00 00"},   // 0 to 32
      {32, "00 00 00 00 00 00 00 00", "20 00 00 00 00 00 00 00"},
      {31, "00 00 00 00 00 00 00 00", "20 00 00 00 00 00 00 00"},
      {-1, "00 00 00 00 00 00 00 00", "20 00 00 00 00 00 00 00"},   // signed comparison
      {0x7fffffff, "df ff ff 7f 00 00 00 00", "ff ff ff 7f 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("last seen " + std::to_string(c.lastSeen));
    // The buffer is exactly as long as the expected text, and its 0xee fill makes any unwritten
    // byte visible.
    Bytes packet(34, 0xee);
    FillIdrRequestPacket(packet.data(), c.lastSeen);
    EXPECT_EQ(HexText(HexBytes(std::string("01 03 00 00 00 20 00 00 00 00") + c.firstHex +
                               c.lastHex + "00 00 00 00 00 00 00 00")),
              HexText(packet));
  }
}

}  // namespace
