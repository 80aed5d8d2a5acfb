// The double's answers to special options, scripted and by default.
#include <gtest/gtest.h>

#include "client_packets.h"
#include "streamhost_fixture.h"

namespace {

using StreamHostOptionTest = StreamHostTest;

// One option to send and the reply expected to it.
struct OptionCase {
  uint16_t option;
  uint32_t value;
  Bytes reply;  // empty: the host stays silent
};

// Each case is sent and its answer awaited before the next, so no reply can be taken for another
// option's. An expected silence is watched for kSilenceMs, and a reply is awaited for up to
// kReplyMs.
void ExpectOptionReplies(ControlClient* client, const std::vector<OptionCase>& cases) {
  for (const OptionCase& c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option));
    ASSERT_TRUE(client->Send(OptionPacket(c.option, c.value)));
    ClientEvent event =
        client->Wait(c.reply.empty() ? StreamHostTest::kSilenceMs : StreamHostTest::kReplyMs);
    if (c.reply.empty()) {
      EXPECT_EQ(event.kind, ClientEvent::kNothing) << ToHex(event.bytes);
    } else {
      ASSERT_EQ(event.kind, ClientEvent::kReceive);
      EXPECT_EQ(ToHex(event.bytes), ToHex(c.reply));
    }
  }
}

TEST_F(StreamHostOptionTest, AnswersScriptedOptions) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--option11", L"echo", L"--option3", L"value:5",
                                            L"--option1", L"bytes:300", L"--option6", L"none"}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));

  // Option 11 with value 3, byte for byte as the client sends it; the echo is the same.
  const Bytes gameMode3D =
      FromHex("1102 0000001c 00000005 0b00 03000000 000000000000000000000000");
  // bytes:300 answers with the option packet padded with zeros to 300 bytes.
  Bytes big = OptionPacket(1, 0);
  big.resize(300, 0);
  // value:5 replaces the client's 5000000 with 5, echo returns the packet as sent, and none keeps
  // the host silent.
  ASSERT_NO_FATAL_FAILURE(ExpectOptionReplies(&client, {
                                                           {11, 3, gameMode3D},
                                                           {3, 5000000, OptionPacket(3, 5)},
                                                           {1, 0, big},
                                                           {6, 0, {}},
                                                       }));

  std::vector<RecordLine> record = host.WaitForRecord(
      [](const std::vector<RecordLine>& r) { return LinesOf(r, "option").size() >= 4; });
  // Every option gets an option line, and every one gets an option-reply line, the unanswered one
  // marked none.
  std::vector<RecordLine> options = LinesOf(record, "option");
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[1].Field("option"), "3");
  EXPECT_EQ(options[1].Field("value"), "5000000");
  EXPECT_EQ(options[1].Field("check"), "ok");
  std::vector<RecordLine> replies = LinesOf(record, "option-reply");
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[2].Field("length"), "300");
  EXPECT_TRUE(replies[3].Has("none"));
}

// An answer held back: the client may send more meanwhile (recorded as it comes), and the answer
// follows at its time.
TEST_F(StreamHostOptionTest, HoldsAnAnswerBackForItsTime) {
  HostUnderTest host;
  // after:1500 holds the echo back by 1.5 s.
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--option11", L"echo,after:1500"}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));
  ASSERT_TRUE(client.Send(OptionPacket(11, 3)));
  // At 1 s the reply is not yet due, and the later 3 s wait covers the rest of the 1.5 s.
  ClientEvent early = client.Wait(1000);
  EXPECT_EQ(early.kind, ClientEvent::kNothing) << "answered before its time";
  ASSERT_TRUE(client.Send(OptionPacket(1, 0)));
  ClientEvent later = client.Wait(3000);
  ASSERT_EQ(later.kind, ClientEvent::kReceive);
  EXPECT_EQ(ToHex(later.bytes), ToHex(OptionPacket(11, 3)));

  std::vector<RecordLine> record = host.WaitForRecord(
      [](const std::vector<RecordLine>& r) { return LinesOf(r, "option-reply").size() >= 3; });
  std::vector<RecordLine> replies = LinesOf(record, "option-reply");
  // The held line is written when option 11 arrives and option 1's none follows. The echo's send
  // comes last with the 28 bytes of an option packet.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_TRUE(replies[0].Has("held"));
  EXPECT_EQ(replies[0].Field("ms"), "1500");
  EXPECT_TRUE(replies[1].Has("none")) << "option 1 is not answered";
  EXPECT_EQ(replies[2].Field("length"), "28");
  std::vector<RecordLine> packets = LinesOf(record, "packet");
  ASSERT_GE(packets.size(), 2u);
  EXPECT_FALSE(packets.back().Field("us").empty()) << "packets carry the counter's time";
}

// Without a script the host answers what the client waits for (bit rate, game mode) and
// nothing else.
TEST_F(StreamHostOptionTest, EchoesBitRateAndGameModeByDefault) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));
  // Options 3 and 11 come back with the client's own value, while option 1 gets no answer.
  ASSERT_NO_FATAL_FAILURE(ExpectOptionReplies(&client, {
                                                           {3, 7000000, OptionPacket(3, 7000000)},
                                                           {11, 2, OptionPacket(11, 2)},
                                                           {1, 0, {}},
                                                       }));
}

}  // namespace
