// The stream-start handshake against the in-test host: what the reply sets, the token that
// refuses the stream, retried cycles, and the failures that end stage 3 with -1.
#include <string.h>

#include <algorithm>
#include <atomic>

#include "control_network_fixture.h"
#include "control_packet.h"
#include "handshake.h"

namespace {

// Builds the host's reply: the token's bytes padded with zeros (or cut) to
// HANDSHAKE_REPLY_TOKEN_SIZE, then the hevc byte, then one more byte; "tok" gives 't','o','k',
// zeros, hevc, unused.
Bytes Reply(const std::string& token, uint8_t hevc, uint8_t unused = 0) {
  Bytes reply(token.begin(), token.end());
  reply.resize(HANDSHAKE_REPLY_TOKEN_SIZE, 0);
  reply.push_back(hevc);
  reply.push_back(unused);
  return reply;
}

// Counts every createThread call made through the two seams below; reset to 0 in SetUp.
std::atomic<int> g_threadCreations;
// Counts, then hands on to the default so the thread really starts.
HANDLE CountingCreateThread(LPTHREAD_START_ROUTINE start, void* parameter) {
  g_threadCreations++;
  return kDefaultPlatformSeams.createThread(start, parameter);
}
// Counts the attempt but fails it, as a platform that cannot start a thread would.
HANDLE RefuseThread(LPTHREAD_START_ROUTINE, void*) {
  g_threadCreations++;
  return nullptr;
}
HANDLE RefuseEvent(BOOL, BOOL) { return nullptr; }

class HandshakeTest : public ControlNetworkTest {
 protected:
  // The 'Q' fill lets a token the reply never wrote, or a missing terminator, show up in STREQ;
  // hevc starts at -1 so a pass proves the reply set it.
  void SetUp() override {
    ControlNetworkTest::SetUp();
    strcpy(g_serverAddress, "127.0.0.1");
    memset(g_accessString, 'k', sizeof(g_accessString));
    memset(g_sessionToken, 'Q', sizeof(g_sessionToken));
    g_serverHevc = -1;
    g_handshakeFailures = 0;
    g_threadCreations = 0;
  }
  void TearDown() override {
    g_handshakeFailures = 0;
    ControlNetworkTest::TearDown();
  }
  int Handshake() { return performRtspHandshake(server_.Port(), 1920, 1080, 1); }
};

TEST_F(HandshakeTest, ReplySetsTheTokenAndWhetherTheHostStreamsHevc) {
  struct Case {
    Bytes reply;
    const char* token;
    int hevc;
  };
  // Only the character '1' in the byte after the token gives 1; '0', 'x' and the number 1 give 0,
  // and the byte after that changes nothing.
  const Case cases[] = {
      {Reply("ABCDEFGHIJ", '1'), "ABCDEFGHIJ", 1},
      {Reply("ABCDEFGHIJ", '1', '0'), "ABCDEFGHIJ", 1},  // the last byte is not read
      {Reply("0123456789", '0', '1'), "0123456789", 0},
      {Reply("tok", 'x'), "tok", 0},
      {Reply("tok", 1), "tok", 0},  // the character '1', not the number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexText(c.reply));
    // Refilled each case so a token left by the previous case cannot pass.
    memset(g_sessionToken, 'Q', sizeof(g_sessionToken));
    server_.SetStartReplies({c.reply});
    // The server's record grows across cases, so the count is checked against this case's starting
    // count.
    int startsBefore = static_cast<int>(server_.Received(CONTROL_PACKET_STREAM_START.type).size());

    EXPECT_EQ(0, Handshake());

    EXPECT_STREQ(c.token, g_sessionToken);
    EXPECT_EQ('\0', g_sessionToken[HANDSHAKE_REPLY_TOKEN_SIZE]);
    EXPECT_EQ(c.hevc, g_serverHevc);
    EXPECT_EQ(1, g_controlConnected);
    EXPECT_NE(nullptr, g_controlHost);  // the stream stays up for the rest of the start
    EXPECT_EQ(0, g_handshakeFailures);
    EXPECT_EQ(startsBefore + 1,
              static_cast<int>(server_.Received(CONTROL_PACKET_STREAM_START.type).size()));
    EXPECT_TRUE(Logged("performRtspHandshake success \n"));
    // The stream is shut down and the flag put back to 1 before the next case; ResetRecording
    // clears the log so Logged sees only this case's lines.
    ShutdownControlStream();
    g_controlConnected = 1;
    ResetRecording();
  }
}

TEST_F(HandshakeTest, HostReceivesTheStartPacketAsBuilt) {
  server_.SetStartReplies({Reply("TOKEN12345", '1')});
  ASSERT_EQ(0, Handshake());

  std::vector<ReceivedPacket> starts = server_.Received(CONTROL_PACKET_STREAM_START.type);
  ASSERT_EQ(1u, starts.size());
  // Built afresh with the same arguments, its first 70 bytes must match what the host got; the
  // buffer is released with free().
  unsigned char* built = GetStartStreamPacket(1920, 1080, 1);
  EXPECT_EQ(HexText(BytesOf(built, 70)), HexText(starts[0].bytes));
  free(built);
}

TEST_F(HandshakeTest, TokenBeginningWithFailRefusesTheStream) {
  struct Case {
    const char* token;
    int result;
  };
  // Only the lowercase prefix "fail" refuses: "FAIL000001", "fai1" and "xfail" are accepted, and
  // the token is stored either way.
  const Case cases[] = {
      {"fail", -1}, {"failed0001", -1}, {"FAIL000001", 0}, {"fai1", 0}, {"xfail", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    server_.SetStartReplies({Reply(c.token, '0')});
    EXPECT_EQ(c.result, Handshake());
    EXPECT_STREQ(c.token, g_sessionToken);
    ShutdownControlStream();
    g_controlConnected = 1;
  }
}

TEST_F(HandshakeTest, FailTokenFailsStage3OfTheStart) {
  UseRecordingInputs();
  // The real handshake is put back so stage 3 runs against the test server; the start then returns
  // -1, records "error 3 -1" and leaves the stage at 0.
  g_stageOperations.performRtspHandshake = kDefaultStageOperations.performRtspHandshake;
  g_controlPort = server_.Port();
  server_.SetStartReplies({Reply("fail", '1')});

  EXPECT_EQ(-1, LiStartConnection(1));

  std::vector<std::string> events = RecordedEvents();
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "error 3 -1"));
  EXPECT_EQ(0, g_connectionStage);
}

TEST_F(HandshakeTest, FailedCyclesAreRetriedWithAFreshConnection) {
  SetWaitMs(300);
  // No answer, a reply one byte short, one byte long, then a good one: three failed cycles,
  // the most the thread allows before it gives up.
  Bytes good = Reply("RETRIED123", '1');
  Bytes shortReply(good.begin(), good.end() - 1);
  Bytes longReply = good;
  longReply.push_back('1');
  // Each cycle reconnects, so the host sees four connects and four start packets, and three
  // disconnects for the failed cycles.
  server_.SetStartReplies({Bytes(), shortReply, longReply, good});

  EXPECT_EQ(0, Handshake());

  EXPECT_EQ(3, g_handshakeFailures);
  EXPECT_STREQ("RETRIED123", g_sessionToken);
  EXPECT_EQ(1, g_serverHevc);
  EXPECT_EQ(1, g_controlConnected);
  EXPECT_EQ(4, server_.Connects());
  EXPECT_EQ(4u, server_.Received(CONTROL_PACKET_STREAM_START.type).size());
  // Disconnects reach the server asynchronously, hence the wait of up to 5000 ms.
  EXPECT_TRUE(ControlTestServer::WaitUntil([&] { return server_.Disconnects() == 3; }, 5000));
  int retries = 0;
  for (const std::string& event : RecordedEvents()) {
    if (event == "log  rtsp handshake falied and retry \n") retries++;
  }
  EXPECT_EQ(3, retries);
}

TEST_F(HandshakeTest, NoEventOrNoThreadFailsTheStageWithoutConnecting) {
  // Without an event the handshake returns -1 before any thread is asked for.
  g_platformSeams.createEvent = RefuseEvent;
  g_platformSeams.createThread = CountingCreateThread;
  EXPECT_EQ(-1, Handshake());
  EXPECT_EQ(0, g_threadCreations.load());

  // Defaults back so the event succeeds; the refused thread is tried once and the handshake event
  // is left null.
  g_platformSeams = kDefaultPlatformSeams;
  g_platformSeams.createThread = RefuseThread;
  EXPECT_EQ(-1, Handshake());
  EXPECT_EQ(1, g_threadCreations.load());
  EXPECT_EQ(nullptr, g_handshakeEvent);

  // Gives any stray connection attempt time to arrive before checking that none did.
  Sleep(100);
  EXPECT_EQ(0, server_.Connects());
}

}  // namespace
