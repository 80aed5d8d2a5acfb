// The control stream against the in-test host: connecting, special options with their reply
// wait, the wait's stop, the shut-down while another thread is inside the stream, and the
// test setting that shortens the waits.
#include <algorithm>
#include <atomic>
#include <thread>

#include "control_mutex_holder.h"
#include "control_network_fixture.h"
#include "control_packet.h"
#include "test_settings.h"

namespace {

// A caller's reply buffer with room behind its 256 bytes, to show nothing is written there.
const size_t kGuardedBufferSize = 300;
const uint8_t kUntouched = 0xee;

// Outstanding WSAStartup references of the process. Counting them means dropping them all,
// so only call this while the process has no socket open; they are all taken again.
int WinsockReferences() {
  int references = 0;
  while (WSACleanup() == 0) references++;
  WSADATA data;
  for (int i = 0; i < references; i++) WSAStartup(MAKEWORD(2, 2), &data);
  return references;
}

std::atomic<int> g_mutexCreations;
HANDLE CountingCreateMutex() {
  g_mutexCreations++;
  return kDefaultPlatformSeams.createMutex();
}

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  return bytes;
}

class ControlStreamTest : public ControlNetworkTest {};

TEST_F(ControlStreamTest, ConnectsOverEitherFamilyAndAnnouncesMtu900) {
  struct Case {
    int family;
    const char* host;
  };
  for (const Case& c : {Case{AF_INET, "127.0.0.1"}, Case{AF_INET6, "::1"}}) {
    SCOPED_TRACE(c.host);
    server_.Stop();
    ASSERT_TRUE(server_.Start(c.family));
    ASSERT_EQ(0, InitConnEnet(c.host, server_.Port()));
    ASSERT_TRUE(ControlTestServer::WaitUntil([&] { return server_.Connects() == 1; }, 5000));
    // The host offered more; the connection settled on what the client announced.
    EXPECT_EQ(900u, server_.LastConnectMtu());
    ASSERT_NE(nullptr, g_controlPeer);
    EXPECT_EQ(32u, g_controlPeer->timeoutLimit);
    EXPECT_EQ(5000u, g_controlPeer->timeoutMinimum);
    EXPECT_EQ(10000u, g_controlPeer->timeoutMaximum);
    ShutdownControlStream();
    g_controlConnected = 1;
  }
}

TEST_F(ControlStreamTest, FailedAttemptsLeaveNoHostAndEnetAsBeforeAndKeepTheOneMutex) {
  server_.Stop();
  SetWaitMs(300);
  if (g_controlEnetMutex != nullptr) CloseHandle(g_controlEnetMutex);
  g_controlEnetMutex = nullptr;
  g_mutexCreations = 0;
  g_platformSeams.createMutex = CountingCreateMutex;

  int referencesBefore = WinsockReferences();
  WSADATA data;
  ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
  // A port whose socket takes the connect requests and never answers them.
  SOCKET silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  int length = sizeof(address);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  unsigned short silentPort = ntohs(address.sin_port);

  struct Case {
    const char* host;
    unsigned short port;
    int code;
  };
  const Case cases[] = {
      {"", 1, CONTROL_CONNECT_ADDRESS_FAILED},
      {"127.0.0.1", silentPort, CONTROL_CONNECT_NO_CONNECTION},
      {"127.0.0.1", silentPort, CONTROL_CONNECT_NO_CONNECTION},
  };
  HANDLE firstMutex = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("host \"") + c.host + "\"");
    double started = NowMs();
    EXPECT_EQ(c.code, InitConnEnet(c.host, c.port));
    EXPECT_LT(NowMs() - started, 3000.0);
    EXPECT_EQ(nullptr, g_controlHost);
    EXPECT_EQ(nullptr, g_controlPeer);
    if (firstMutex == nullptr) firstMutex = g_controlEnetMutex;
    EXPECT_EQ(firstMutex, g_controlEnetMutex);
  }
  EXPECT_EQ(CONTROL_CLOSE_NO_HOST, CloseConnEnet());
  closesocket(silent);
  WSACleanup();

  EXPECT_EQ(referencesBefore, WinsockReferences());
  EXPECT_EQ(1, g_mutexCreations.load());
  EXPECT_NE(nullptr, g_controlEnetMutex);
}

TEST_F(ControlStreamTest, SpecialOptionReplyIsCopiedUpTo256BytesAndItsLengthIsWhatWasCopied) {
  Connect();
  struct Case {
    size_t replySize;
    int copied;
  };
  for (const Case& c : {Case{28, 28}, Case{5, 5}, Case{256, 256}, Case{300, 256}}) {
    SCOPED_TRACE("reply of " + std::to_string(c.replySize) + " bytes");
    Bytes reply = Pattern(c.replySize);
    server_.SetOptionReply([reply](const Bytes&) { return reply; });
    unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D);
    uint8_t buffer[kGuardedBufferSize];
    memset(buffer, kUntouched, sizeof(buffer));
    int replyLength = -7;

    EXPECT_EQ(1, SendSpecialOption(28, packet, buffer, &replyLength));
    free(packet);

    EXPECT_EQ(c.copied, replyLength);
    EXPECT_EQ(HexText(Bytes(reply.begin(), reply.begin() + c.copied)),
              HexText(BytesOf(buffer, c.copied)));
    EXPECT_EQ(HexText(Bytes(kGuardedBufferSize - c.copied, kUntouched)),
              HexText(BytesOf(buffer + c.copied, kGuardedBufferSize - c.copied)));
  }
  // Every option reached the host as sent.
  std::vector<ReceivedPacket> options = server_.Received(CONTROL_PACKET_SPECIAL_OPTION.type);
  ASSERT_EQ(4u, options.size());
  for (const ReceivedPacket& option : options) {
    EXPECT_EQ("11 02 00 00 00 1c 00 00 00 05 0b 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
              HexText(option.bytes));
  }
}

TEST_F(ControlStreamTest, SilentHostFailsTheOptionAfterTheWaitWithNoReply) {
  Connect();
  SetWaitMs(300);
  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_BITRATE, 8000000);
  uint8_t buffer[kGuardedBufferSize];
  memset(buffer, kUntouched, sizeof(buffer));
  int replyLength = -7;

  double started = NowMs();
  EXPECT_EQ(0, SendSpecialOption(28, packet, buffer, &replyLength));
  double elapsed = NowMs() - started;
  free(packet);

  EXPECT_EQ(0, replyLength);
  EXPECT_GE(elapsed, 250.0);
  EXPECT_LT(elapsed, 3000.0);
  EXPECT_EQ(Bytes(kGuardedBufferSize, kUntouched), BytesOf(buffer, kGuardedBufferSize));
  // The stream is still usable afterwards.
  server_.SetOptionReply([](const Bytes& request) { return request; });
  packet = GetSpecialOptionPacket(SPECIAL_OPTION_BITRATE, 8000000);
  EXPECT_EQ(1, SendSpecialOption(28, packet, buffer, &replyLength));
  free(packet);
  EXPECT_EQ(28, replyLength);
}

TEST_F(ControlStreamTest, PacketsNobodyAskedForAreDroppedBeforeTheNextSend) {
  Connect();
  server_.SetOptionReply([](const Bytes& request) { return request; });
  unsigned char* unasked = GetSpecialOptionPacket(77, 1);
  server_.Push(BytesOf(unasked, 28));
  free(unasked);
  ASSERT_TRUE(server_.WaitSent(10000));

  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_GAME_MODE, GAME_MODE_2D);
  uint8_t buffer[kGuardedBufferSize] = {};
  int replyLength = 0;
  EXPECT_EQ(1, SendSpecialOption(28, packet, buffer, &replyLength));
  free(packet);
  ASSERT_EQ(28, replyLength);
  EXPECT_EQ(SPECIAL_OPTION_GAME_MODE, GetLe16(buffer + SPECIAL_OPTION_OFFSET_OPTION));
}

TEST_F(ControlStreamTest, UnusableStreamFailsSendsAtOnceWithoutWaitingForTheMutex) {
  Connect();
  ControlMutexHolder holder;
  g_controlConnected = 0;
  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D);
  uint8_t buffer[kGuardedBufferSize] = {};
  int replyLength = -7;

  double started = NowMs();
  EXPECT_EQ(0, SendSpecialOption(28, packet, buffer, &replyLength));
  EXPECT_EQ(0, SendEnetMessageLocked(28, packet));
  EXPECT_LT(NowMs() - started, 100.0);
  free(packet);

  EXPECT_EQ(-7, replyLength);
  Sleep(100);
  EXPECT_TRUE(server_.Received(CONTROL_PACKET_SPECIAL_OPTION.type).empty());
}

TEST_F(ControlStreamTest, SendsBeforeTheStreamExistsReturnZero) {
  ShutdownControlStream();  // no host, no peer
  g_controlConnected = 1;
  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_ALT_TAB, 0);
  EXPECT_EQ(0, SendEnetMessageLocked(28, packet));
  uint8_t buffer[kGuardedBufferSize] = {};
  int replyLength = -7;
  EXPECT_EQ(0, SendSpecialOption(28, packet, buffer, &replyLength));
  EXPECT_EQ(0, replyLength);
  free(packet);
}

TEST_F(ControlStreamTest, WaitEndsWhenTheCoreStops) {
  Connect();
  SetWaitMs(5000);
  ASSERT_TRUE(LockControlStream());
  std::thread stopper([] {
    Sleep(150);
    g_connectionStopping = 1;
  });
  ENetEvent event;
  double started = NowMs();
  EXPECT_EQ(-1, WaitEnetEvent(&event));
  double elapsed = NowMs() - started;
  stopper.join();
  EXPECT_LT(elapsed, 1000.0);
  EXPECT_TRUE(Logged("ENet wait interrupted\n"));

  // Already stopping: no wait at all.
  started = NowMs();
  EXPECT_EQ(-1, WaitEnetEvent(&event));
  EXPECT_LT(NowMs() - started, 50.0);
  UnlockControlStream();
}

// A key sent while an option waits for its reply goes out at once; the reply, though another
// sender's drain may take it off the stream, still reaches the option.
TEST_F(ControlStreamTest, OtherSendersGoOnWhileAnOptionAwaitsItsReply) {
  Connect();
  SetWaitMs(5000);
  server_.SetOptionReply([](const Bytes&) { return Bytes(); });  // the test answers by hand
  std::atomic<int> optionResult{-1};
  uint8_t buffer[kGuardedBufferSize] = {};
  int replyLength = 0;
  std::thread option([&] {
    unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D);
    optionResult = SendSpecialOption(28, packet, buffer, &replyLength);
    free(packet);
  });
  ASSERT_TRUE(ControlTestServer::WaitUntil(
      [&] { return !server_.Received(CONTROL_PACKET_SPECIAL_OPTION.type).empty(); }, 5000));

  // Keys every 5 ms for a while; each send returns at once and arrives in order.
  const int kKeys = 60;
  double slowest = 0;
  for (int i = 0; i < kKeys; i++) {
    if (i == kKeys / 3) {
      unsigned char* reply = GetSpecialOptionPacket(SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D);
      reply[SPECIAL_OPTION_OFFSET_PADDING] = 0x5a;  // marks this reply as the one pushed
      server_.Push(BytesOf(reply, 28));
      free(reply);
    }
    uint8_t key[20] = {0x06, 0x02, 0, 0, 0, 18, 0, 0, 0, 11, 3};
    key[15] = static_cast<uint8_t>(i);
    double started = NowMs();
    EXPECT_EQ(1, SendEnetMessageLocked(20, key));
    slowest = std::max(slowest, NowMs() - started);
    Sleep(5);
  }
  option.join();
  // A key held behind the option would wait out its 5 s reply wait, since the reply is only
  // pushed after the twentieth key: a second leaves a loaded machine room and still tells.
  EXPECT_LT(slowest, 1000.0) << "a key waited behind the option's reply wait";
  EXPECT_EQ(1, optionResult.load());
  ASSERT_EQ(28, replyLength);
  EXPECT_EQ(0x5a, buffer[SPECIAL_OPTION_OFFSET_PADDING]);

  std::vector<ReceivedPacket> keys = server_.Received(0x0206);
  ASSERT_TRUE(ControlTestServer::WaitUntil(
      [&] { return (keys = server_.Received(0x0206)).size() == kKeys; }, 5000));
  for (int i = 0; i < kKeys; i++) EXPECT_EQ(i, keys[i].bytes[15]) << "key " << i;
}

TEST_F(ControlStreamTest, ShutdownEndsAReplyWaitAndLeavesNothingToSendOn) {
  Connect();
  SetWaitMs(5000);  // the host stays silent
  std::atomic<int> senderResult{-1};
  std::atomic<double> senderEnded{0};
  std::thread sender([&] {
    unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_BITRATE, 4000000);
    uint8_t buffer[kGuardedBufferSize];
    int replyLength = 0;
    senderResult = SendSpecialOption(28, packet, buffer, &replyLength);
    senderEnded = NowMs();
    free(packet);
  });
  ASSERT_TRUE(ControlTestServer::WaitUntil(
      [&] { return !server_.Received(CONTROL_PACKET_SPECIAL_OPTION.type).empty(); }, 5000));

  double started = NowMs();
  ShutdownControlStream();
  double elapsed = NowMs() - started;
  sender.join();

  EXPECT_EQ(0, senderResult.load());
  EXPECT_LT(elapsed, 1000.0) << "the shut-down waited for the reply wait";
  EXPECT_LT(senderEnded.load() - started, 1000.0) << "the wait went on after the shut-down";
  EXPECT_EQ(0, g_controlConnected);
  EXPECT_EQ(nullptr, g_controlHost);
  EXPECT_EQ(nullptr, g_controlPeer);
  unsigned char* packet = GetSpecialOptionPacket(SPECIAL_OPTION_CLIENT_QUIT, 0);
  g_controlConnected = 1;  // even a sender that passed the flag's test finds no host
  EXPECT_EQ(0, SendEnetMessageLocked(28, packet));
  free(packet);
  EXPECT_TRUE(ControlTestServer::WaitUntil([&] { return server_.Disconnects() == 1; }, 5000));
}

TEST(ControlStreamWaitSettingTest, PositiveWholeNumbersReplaceTheTenSecondWait) {
  struct Case {
    const char* value;  // null: unset
    DWORD waitMs;
  };
  const Case cases[] = {
      {nullptr, 10000}, {"250", 250},  {"1", 1},         {"", 10000},
      {"0", 10000},     {"-5", 10000}, {"12abc", 10000}, {"99999999999", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", c.value);
    EXPECT_EQ(c.waitMs, ControlStreamWaitMs());
  }
  SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", nullptr);
}

}  // namespace
