// The double's record: every packet with its arrival time, the decoded stream start, and the
// connection's family and MTU.
#include <gtest/gtest.h>

#include "client_packets.h"
#include "streamhost_fixture.h"

namespace {

using StreamHostRecordTest = StreamHostTest;

TEST_F(StreamHostRecordTest, RecordsEveryPacketInOrderWithRisingTimes) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));

  Bytes badStart = StartPacket1080pHevc();
  badStart[24] = 0x81;  // the second copy of the width disagrees with the first
  const std::vector<Bytes> sent = {
      StartPacket1080pHevc(),
      FromHex("0602 00000012 0000000b 03 00000000 4100 000000"),  // key A down
      FromHex("ff"),
      std::vector<uint8_t>(42, 0x5a),
      badStart,
  };
  for (const Bytes& packet : sent) {
    ASSERT_TRUE(client.Send(packet));
    Sleep(30);
  }
  std::vector<RecordLine> record = host.WaitForRecord(
      [&](const std::vector<RecordLine>& r) { return LinesOf(r, "packet").size() >= sent.size(); });

  std::vector<RecordLine> packets = LinesOf(record, "packet");
  ASSERT_EQ(packets.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(packets[i].Field("peer"), "1");
    EXPECT_EQ(packets[i].Field("length"), std::to_string(sent[i].size()));
    EXPECT_EQ(packets[i].Field("bytes"), ToHex(sent[i]));
  }
  // One clock for every line: times never fall, and they count from the host's start.
  EXPECT_GT(record.front().ms, 0.0);
  for (size_t i = 1; i < record.size(); ++i)
    EXPECT_GE(record[i].ms, record[i - 1].ms) << record[i].text;

  std::vector<RecordLine> connects = LinesOf(record, "connect");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].Field("family"), "ipv4");

  std::vector<RecordLine> starts = LinesOf(record, "start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].Field("width"), "1920");
  EXPECT_EQ(starts[0].Field("height"), "1080");
  EXPECT_EQ(starts[0].Field("hevc"), "1");
  EXPECT_EQ(starts[0].Field("access"), ToHex(Bytes(kAccessText, kAccessText + 32)));
  EXPECT_EQ(starts[0].Field("check"), "ok");
  EXPECT_EQ(starts[1].Field("check"), "bad:width24");
}

// The host offers the largest MTU, so the recorded one is what the client announced.
TEST_F(StreamHostRecordTest, RecordsTheMtuTheClientAnnounced) {
  struct Case {
    uint32_t clientMtu;  // 0: the patched library's default
    const char* recorded;
  };
  const Case cases[] = {{0, "900"}, {1200, "1200"}};
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {}));
  size_t served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientMtu);
    ControlClient client;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, "::1", host.Port(), c.clientMtu));
    // The host sees the connection complete only with the client's next datagram.
    ASSERT_TRUE(client.Send(FromHex("00")));
    ++served;
    host.WaitForRecord(
        [&](const std::vector<RecordLine>& r) { return LinesOf(r, "packet").size() >= served; });
    client.Disconnect();
  }
  std::vector<RecordLine> connects = LinesOf(host.Record(), "connect");
  ASSERT_EQ(connects.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(connects[i].Field("mtu"), cases[i].recorded);
    EXPECT_EQ(connects[i].Field("family"), "ipv6");
  }
}

}  // namespace
