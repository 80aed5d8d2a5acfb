#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "launch_data.h"
#include "launch_record.h"

namespace {

// A record as the launcher lays it out, written byte by byte here so the reader is
// checked against the layout, not against its own writer.
struct RawRecord {
  unsigned char bytes[128] = {};
  void Text(size_t offset, const char* text, size_t length) { memcpy(bytes + offset, text, length); }
  void U32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
};

TEST(LaunchDataTest, FieldsAreReadAtTheirOffsets) {
  RawRecord raw;
  memset(raw.bytes, 0xEE, sizeof raw.bytes);  // the fields below must stop at their zeros
  raw.Text(0, "10.1.2.3\0", 9);
  raw.Text(32, "token-abc\0", 10);
  raw.U32(96, 47998);
  raw.U32(100, 47999);
  raw.U32(104, 48000);
  raw.U32(108, 0x00031234);  // only the low 16 bits are a port
  raw.U32(112, 65535);
  raw.U32(116, 1);

  ClientLaunchData data;
  ASSERT_TRUE(LoadClientLaunchData(&data, raw.bytes));
  char host[LAUNCH_HOST_SIZE];
  char access[LAUNCH_ACCESS_SIZE];
  LaunchDataHost(data, host);
  LaunchDataAccessString(data, access);
  EXPECT_STREQ(host, "10.1.2.3");
  EXPECT_EQ(std::string(access, sizeof access), std::string("token-abc") + std::string(23, '\0'));
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_CONTROL), 47998);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_VIDEO), 47999);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_AUDIO), 48000);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_NETWORK_DELAY), 0x1234);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_CURSOR_PUSH), 65535);
  EXPECT_EQ(LaunchDataFullScreenFlag(data), 1u);
}

TEST(LaunchDataTest, FullLengthTextFieldsStayInsideTheirFields) {
  RawRecord raw;
  raw.Text(0, "hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh", 32);  // no terminating zero
  raw.Text(32, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 32);
  raw.Text(64, "unread", 6);
  ClientLaunchData data;
  ASSERT_TRUE(LoadClientLaunchData(&data, raw.bytes));

  char host[LAUNCH_HOST_SIZE + 1];
  memset(host, 'Z', sizeof host);
  LaunchDataHost(data, host);
  EXPECT_EQ(std::string(host), std::string(31, 'h'));
  EXPECT_EQ(host[32], 'Z');

  // The access string goes out as its 32 bytes, unchanged, and never runs into the
  // field after it.
  char access[LAUNCH_ACCESS_SIZE + 1];
  memset(access, 'Z', sizeof access);
  LaunchDataAccessString(data, access);
  EXPECT_EQ(std::string(access, 32), std::string(32, 'a'));
  EXPECT_EQ(access[32], 'Z');
}

TEST(LaunchDataTest, NullRecordLeavesZeros) {
  ClientLaunchData data;
  memset(data.bytes, 0x55, sizeof data.bytes);
  EXPECT_FALSE(LoadClientLaunchData(&data, nullptr));
  for (unsigned char byte : data.bytes) ASSERT_EQ(byte, 0);
}

TEST(LaunchDataTest, WritersLayOutWhatReadersFind) {
  ClientLaunchData data = {};
  LaunchDataSetHost(&data, "stream.example");
  LaunchDataSetAccessString(&data, "0123456789abcdef0123456789abcdef");
  LaunchDataSetPort(&data, LAUNCH_PORT_CURSOR_PUSH, 0x0102A1B2);
  LaunchDataSetFullScreenFlag(&data, 1);
  EXPECT_EQ(memcmp(data.bytes, "stream.example\0", 15), 0);
  EXPECT_EQ(memcmp(data.bytes + 32, "0123456789abcdef0123456789abcdef", 32), 0);
  const unsigned char port[] = {0xB2, 0xA1, 0x02, 0x01};
  EXPECT_EQ(memcmp(data.bytes + 112, port, 4), 0);
  EXPECT_EQ(data.bytes[116], 1);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_CURSOR_PUSH), 0xA1B2);
}

}  // namespace
