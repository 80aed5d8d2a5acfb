// The double's answers to the stream-start packet, over both address families, cycle by
// cycle as the client retries.
#include <gtest/gtest.h>

#include "client_packets.h"
#include "streamhost_fixture.h"

namespace {

using StreamHostHandshakeTest = StreamHostTest;

// Pairs the event kind the client should see with the reply bytes expected when that kind is
// kReceive.
struct Expected {
  ClientEvent::Kind kind;
  const char* hex;  // kReceive: the reply's bytes
};

// Waits for the host's answer and compares it; a silent answer is watched for kSilenceMs.
void ExpectAnswer(ControlClient* client, const Expected& expected) {
  // Wait returns as soon as any event comes, so only the kNothing case spends its whole window.
  DWORD wait = expected.kind == ClientEvent::kNothing ? StreamHostTest::kSilenceMs
                                                      : StreamHostTest::kReplyMs;
  ClientEvent event = client->Wait(wait);
  // A wrong kind stops the case here and prints whatever bytes did arrive, so the byte comparison
  // below runs only after the kind matched.
  ASSERT_EQ(event.kind, expected.kind) << "got bytes " << ToHex(event.bytes);
  if (expected.kind == ClientEvent::kReceive) {
    // Both sides pass through ToHex, so spaces or upper case in the expected text cannot cause a
    // mismatch.
    EXPECT_EQ(ToHex(event.bytes), ToHex(FromHex(expected.hex)));
  }
}

// The reply's ten token bytes for the script entry token:ABCDEFGHIJ, as the parse test below also
// shows.
const char kAbcdToken[] = "4142434445464748494a";
const char kDefaultToken[] = "53545245414d484f5354";  // STREAMHOST

TEST_F(StreamHostHandshakeTest, AnswersEachReplyModeAsScripted) {
  struct Case {
    const wchar_t* reply;
    Expected expected;
  };
  const std::string abcd = kAbcdToken, standard = kDefaultToken;
  // Each reply is ten token bytes plus two more. hevc:1 gives 31, while hevc:0 and an omitted hevc
  // both give 30. hevc:0x7f passes 7f through unchanged.
  const std::string hevc1 = abcd + "3100", hevc0 = abcd + "3000", hevc7f = abcd + "7f00";
  // failXY has six characters, so the ten-byte token field ends in four zero bytes before the 3000
  // tail.
  const std::string fail = "6661696c585900000000" "3000";
  // The default reply is 12 bytes; short sends 11 and long sends 13, both starting with the
  // default token.
  const std::string shortReply = standard + "30", longReply = standard + "300000";
  const Case cases[] = {
      {L"token:ABCDEFGHIJ,hevc:1", {ClientEvent::kReceive, hevc1.c_str()}},
      {L"token:ABCDEFGHIJ,hevc:0", {ClientEvent::kReceive, hevc0.c_str()}},
      {L"token:ABCDEFGHIJ,hevc:0x7f", {ClientEvent::kReceive, hevc7f.c_str()}},
      {L"token:ABCDEFGHIJ", {ClientEvent::kReceive, hevc0.c_str()}},
      {L"token:failXY", {ClientEvent::kReceive, fail.c_str()}},
      {L"short", {ClientEvent::kReceive, shortReply.c_str()}},
      {L"long", {ClientEvent::kReceive, longReply.c_str()}},
      {L"none", {ClientEvent::kNothing, ""}},
      {L"disconnect", {ClientEvent::kDisconnect, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--reply ") + std::string(c.reply, c.reply + wcslen(c.reply)));
    // Each case gets a fresh host, so its one-entry script always answers from its first entry.
    HostUnderTest host;
    ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--reply", c.reply}));
    ControlClient client;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));
    ASSERT_TRUE(client.Send(StartPacket1080pHevc()));
    ASSERT_NO_FATAL_FAILURE(ExpectAnswer(&client, c.expected));

    // Waits until the record holds a reply or disconnecting line before counting lines in it.
    std::vector<RecordLine> record = host.WaitForRecord([](const std::vector<RecordLine>& r) {
      return !LinesOf(r, "reply").empty() || !LinesOf(r, "disconnecting").empty();
    });
    std::vector<RecordLine> starts = LinesOf(record, "start");
    // Every mode, none and disconnect included, must log exactly one start whose check passed.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Field("check"), "ok");
    if (c.expected.kind == ClientEvent::kReceive) {
      std::vector<RecordLine> replies = LinesOf(record, "reply");
      ASSERT_EQ(replies.size(), 1u);
      // The bytes the host logged must equal those the client received.
      EXPECT_EQ(replies[0].Field("bytes"), ToHex(FromHex(c.expected.hex)));
    }
  }
}

TEST_F(StreamHostHandshakeTest, ServesIpv4AndIpv6ClientsOnTheOnePort) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--reply", L"token:ABCDEFGHIJ,hevc:1"}));
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    ControlClient client;
    ASSERT_NO_FATAL_FAILURE(Connect(&client, address, host.Port()));
    ASSERT_TRUE(client.Send(StartPacket1080pHevc()));
    ASSERT_NO_FATAL_FAILURE(
        ExpectAnswer(&client, {ClientEvent::kReceive, (std::string(kAbcdToken) + "3100").c_str()}));
    client.Disconnect();
  }
  // Connect lines follow connection order, so the IPv4 client comes first.
  std::vector<RecordLine> connects = LinesOf(host.Record(), "connect");
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].Field("family"), "ipv4");
  EXPECT_EQ(connects[0].Field("address"), "127.0.0.1");
  EXPECT_EQ(connects[1].Field("family"), "ipv6");
  EXPECT_EQ(connects[1].Field("address"), "::1");
}

// The client makes a fresh connection for each handshake attempt; the script counts stream
// starts over the whole run and repeats its last entry.
TEST_F(StreamHostHandshakeTest, ScriptAnswersOneStreamStartPerEntryAcrossConnections) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(
      StartHost(&host, {L"--reply", L"short,none,disconnect,token:ABCDEFGHIJ,hevc:1"}));
  const std::string shortReply = std::string(kDefaultToken) + "30";
  const std::string token = std::string(kAbcdToken) + "3100";
  // Five cycles for four script entries, so the fifth cycle shows the last entry repeating.
  const Expected cycles[] = {
      {ClientEvent::kReceive, shortReply.c_str()}, {ClientEvent::kNothing, ""},
      {ClientEvent::kDisconnect, ""},              {ClientEvent::kReceive, token.c_str()},
      {ClientEvent::kReceive, token.c_str()},
  };
  for (size_t i = 0; i < sizeof cycles / sizeof cycles[0]; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i + 1));
    ControlClient client;
    // Cycles with odd i use ::1, so the script's count runs across both families as well as across
    // separate connections.
    ASSERT_NO_FATAL_FAILURE(Connect(&client, i % 2 ? "::1" : "127.0.0.1", host.Port()));
    ASSERT_TRUE(client.Send(StartPacket1080pHevc()));
    ASSERT_NO_FATAL_FAILURE(ExpectAnswer(&client, cycles[i]));
    // After the disconnect cycle, Wait has already cleared the peer, so Disconnect returns at
    // once.
    client.Disconnect();
  }
  std::vector<RecordLine> starts = LinesOf(host.Record(), "start");
  ASSERT_EQ(starts.size(), 5u);
  // Cycle numbers start at 1 and count starts over the whole run, not per connection.
  for (size_t i = 0; i < starts.size(); ++i)
    EXPECT_EQ(starts[i].Field("cycle"), std::to_string(i + 1));
}

}  // namespace
