// How the double starts, announces itself, drops clients on schedule and ends by itself.
#include <gtest/gtest.h>

#include "client_packets.h"
#include "host_exit_codes.h"
#include "sibling_program.h"
#include "streamhost_fixture.h"

namespace {

using StreamHostLifetimeTest = StreamHostTest;

// The host is given runMs to live while a control client is still connected. It must end with the
// done code and close that client's connection. The start tick is taken before launch, so the
// measured time includes startup and the lower bound holds either way.
TEST_F(StreamHostLifetimeTest, EndsByItselfAndDropsItsClients) {
  const DWORD runMs = 2000;
  DWORD started = GetTickCount();
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--exit-after-ms", std::to_wstring(runMs)}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));

  std::optional<DWORD> code = host.Process().WaitExit(30000);
  ASSERT_TRUE(code.has_value()) << "still running";
  EXPECT_EQ(*code, static_cast<DWORD>(HOST_EXIT_DONE));
  EXPECT_GE(GetTickCount() - started, runMs);
  EXPECT_EQ(client.Wait(StreamHostTest::kReplyMs).kind, ClientEvent::kDisconnect);

  std::vector<RecordLine> record = host.Record();
  ASSERT_FALSE(record.empty());
  // The record's final line is exit, stamped at or after runMs.
  EXPECT_EQ(record.back().event, "exit");
  EXPECT_GE(record.back().ms, runMs);
}

TEST_F(StreamHostLifetimeTest, AnnouncesItsOwnPortOnStdoutAndInTheFile) {
  // Two hosts running at once must get different ports, so the ports are chosen when each host
  // starts.
  HostUnderTest first, second;
  ASSERT_NO_FATAL_FAILURE(StartHost(&first, {L"--exit-after-ms", L"1500"}));
  ASSERT_NO_FATAL_FAILURE(StartHost(&second, {L"--exit-after-ms", L"1500"}));
  EXPECT_NE(first.Port(), second.Port());
  EXPECT_NE(first.VideoPort(), second.VideoPort());
  const std::string line = "ports control=" + std::to_string(first.Port()) +
                           " video=" + std::to_string(first.VideoPort()) +
                           " audio=" + std::to_string(first.AudioPort()) +
                           " delay=" + std::to_string(first.DelayPort()) +
                           " cursor=" + std::to_string(first.CursorPort());
  EXPECT_NE(first.VideoPort(), 0);
  EXPECT_NE(first.AudioPort(), 0);
  EXPECT_NE(first.VideoPort(), first.AudioPort());
  EXPECT_NE(first.DelayPort(), 0);
  EXPECT_NE(first.CursorPort(), 0);
  EXPECT_NE(first.DelayPort(), first.CursorPort());
  EXPECT_NE(first.DelayPort(), first.Port());
  // The file line ends in a bare \n, while standard output is compared only after the child exits.
  EXPECT_EQ(first.PortsFileText(), line + "\n");
  ASSERT_TRUE(first.Process().WaitExit(30000).has_value());
  // The console's own line end on standard output.
  EXPECT_EQ(first.Process().Output(), line + "\r\n");
}

TEST_F(StreamHostLifetimeTest, DisconnectsTheClientTheScriptedTimeAfterTheReply) {
  const DWORD delayMs = 700;
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--disconnect-after-ms", std::to_wstring(delayMs)}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.Port()));
  ASSERT_TRUE(client.Send(StartPacket1080pHevc()));
  ASSERT_EQ(client.Wait(kReplyMs).kind, ClientEvent::kReceive);
  // Still served until then: a packet sent now is recorded.
  ASSERT_TRUE(client.Send(FromHex("0602 00000012 0000000b 04 00000000 4100 000000")));
  EXPECT_EQ(client.Wait(kReplyMs + delayMs).kind, ClientEvent::kDisconnect);

  std::vector<RecordLine> record = host.WaitForRecord(
      [](const std::vector<RecordLine>& r) { return !LinesOf(r, "disconnect").empty(); });
  std::vector<RecordLine> replies = LinesOf(record, "reply");
  std::vector<RecordLine> drops = LinesOf(record, "disconnecting");
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].Field("cause"), "timer");
  // The drop comes at least delayMs after the reply, less 1 ms of slack.
  EXPECT_GE(drops[0].ms - replies[0].ms, delayMs - 1.0);
  // Two packet lines: the start packet and the one sent after the reply.
  EXPECT_EQ(LinesOf(record, "packet").size(), 2u);
}

// Launched directly, without scratch paths, because an invalid --reply value must end the program
// with the usage code before it announces anything.
TEST_F(StreamHostLifetimeTest, BadCommandLineEndsAtOnceWithTheUsageCode) {
  ChildProcess process;
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"streamhost.exe");
  request.args = {L"--reply", L"maybe"};
  std::string error;
  ASSERT_TRUE(process.Start(request, &error)) << error;
  std::optional<DWORD> code = process.WaitExit(30000);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, static_cast<DWORD>(HOST_EXIT_BAD_USAGE));
}

}  // namespace
