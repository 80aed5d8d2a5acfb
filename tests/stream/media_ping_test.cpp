// The keep-alive pings of both media streams, as the host receives them: 32 bytes, "PING" and
// the session token, at once and then every 500 ms, from the port the stream listens on; to the
// server's IPv4 address even when the server is named; and still sent after a failed send.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_stream.h"
#include "connection.h"
#include "media_recorder.h"
#include "media_stream_fixture.h"
#include "udp_ping.h"
#include "video_stream.h"

namespace {

Bytes ExpectedPing(const char* token) {
  Bytes ping(PING_DATAGRAM_LENGTH, 0);
  memcpy(ping.data(), "PING", 4);
  memcpy(ping.data() + 4, token, strlen(token));
  return ping;
}

struct TokenCase {
  const char* token;
  const char* expectedText;  // what follows "PING" in the datagram
};

TEST(PingDatagramTest, CarriesAtMostTenCharactersOfTheTokenThenZeros) {
  const TokenCase cases[] = {
      {"", ""},
      {"AB", "AB"},
      {"0123456789", "0123456789"},
      {"0123456789XY", "0123456789"},  // a token is 10 characters; nothing beyond is sent
  };
  for (const TokenCase& c : cases) {
    uint8_t datagram[PING_DATAGRAM_LENGTH];
    memset(datagram, 0xCC, sizeof(datagram));
    BuildPingDatagram(c.token, datagram);
    EXPECT_TRUE(ExpectedPing(c.expectedText) == Bytes(datagram, datagram + sizeof(datagram)))
        << "token \"" << c.token << "\"";
  }
}

TEST_F(MediaStreamTest, BothStreamsPingAtOnceAndThenEvery500Ms) {
  ASSERT_EQ(0, InitVideoStream());
  ASSERT_EQ(0, InitializeAudioStream());
  DWORD start = GetTickCount();
  ASSERT_EQ(0, StartVideoStream(nullptr, 0));
  videoStarted_ = true;
  ASSERT_EQ(0, StartAudioStream());
  audioStarted_ = true;

  // Both sockets are read in turn, so that every ping is stamped when it arrives.
  const size_t kPings = 4;
  std::vector<ReceivedPing> pings[2];
  while ((pings[0].size() < kPings || pings[1].size() < kPings) && GetTickCount() - start < 4000) {
    for (MediaKind kind : {MEDIA_VIDEO, MEDIA_AUDIO}) {
      ReceivedPing ping;
      if (host_.ReceivePing(kind, 5, &ping)) pings[kind].push_back(ping);
    }
  }
  const Bytes expected = ExpectedPing(kTestToken);
  for (MediaKind kind : {MEDIA_VIDEO, MEDIA_AUDIO}) {
    const char* name = kind == MEDIA_VIDEO ? "video" : "audio";
    ASSERT_EQ(kPings, pings[kind].size()) << name;
    EXPECT_LT(pings[kind][0].arrivalMs - start, 400u) << name << ": the first ping leaves at once";
    for (size_t i = 0; i < kPings; i++) {
      EXPECT_TRUE(expected == pings[kind][i].bytes) << name << " ping " << i;
      // A single interval only shows pings sent together or one left out: a busy machine that
      // delays one ping (or this thread's look at it) shortens the next interval as much.
      if (i > 0) {
        DWORD interval = pings[kind][i].arrivalMs - pings[kind][i - 1].arrivalMs;
        EXPECT_GE(interval, 100u) << name << " ping " << i;
        EXPECT_LE(interval, 1000u) << name << " ping " << i;
      }
    }
    // The mean tells the rhythm: halfway to a pause of half or twice 500 ms.
    DWORD mean = (pings[kind][kPings - 1].arrivalMs - pings[kind][0].arrivalMs) / (kPings - 1);
    printf("%s pings: first after %lu ms, mean interval %lu ms\n", name,
           static_cast<unsigned long>(pings[kind][0].arrivalMs - start),
           static_cast<unsigned long>(mean));
    EXPECT_GE(mean, 375u) << name;
    EXPECT_LE(mean, 750u) << name;
    // From the port the stream receives on: the host answers to where the pings come from.
    const MediaSocket& media = kind == MEDIA_VIDEO ? g_videoSocket : g_audioSocket;
    sockaddr_in local = {};
    int length = sizeof(local);
    ASSERT_EQ(0, getsockname(media.socket, reinterpret_cast<sockaddr*>(&local), &length));
    EXPECT_EQ(local.sin_port, pings[kind][0].from.sin_port) << name;
  }
  EXPECT_EQ(1, CountLog("UdpPingThreadProc start \n"));
}

// The host listens on the loopback address only: the pings arrive only if the name was resolved.
TEST_F(MediaStreamTest, ServerGivenByNamePingsItsIpv4Address) {
  strcpy(g_serverAddress, "localhost");
  StartVideo();
  StartAudio();
}

// --- Failed sends.

volatile LONG g_sendsToFail;
volatile LONG g_failedSends;

int FailingSend(SOCKET socket, const char* bytes, int length, const sockaddr* to, int toLength) {
  if (InterlockedDecrement(&g_sendsToFail) >= 0) {
    InterlockedIncrement(&g_failedSends);
    WSASetLastError(WSAENETUNREACH);
    return SOCKET_ERROR;
  }
  return kDefaultMediaSocketSeams.sendTo(socket, bytes, length, to, toLength);
}

class PingFailureTest : public MediaStreamTest, public ::testing::WithParamInterface<MediaKind> {};

TEST_P(PingFailureTest, FailedSendsAreLoggedOnceAndPingingGoesOn) {
  const MediaKind kind = GetParam();
  g_sendsToFail = 3;
  g_failedSends = 0;
  g_mediaSocketSeams.sendTo = FailingSend;
  if (kind == MEDIA_VIDEO) {
    ASSERT_EQ(0, InitVideoStream());
    ASSERT_EQ(0, StartVideoStream(nullptr, 0));
    videoStarted_ = true;
  } else {
    ASSERT_EQ(0, InitializeAudioStream());
    ASSERT_EQ(0, StartAudioStream());
    audioStarted_ = true;
  }
  ReceivedPing ping;
  ASSERT_TRUE(host_.ReceivePing(kind, 3000, &ping)) << "pinging stopped after a failed send";
  ASSERT_TRUE(host_.ReceivePing(kind, 1000, &ping));
  EXPECT_EQ(3, g_failedSends);
  const char* text = kind == MEDIA_VIDEO ? "Video Ping: send() failed: 10051\n"
                                         : "Audio Ping: sendto() failed: 10051\n";
  EXPECT_EQ(1, CountLog(text)) << "one line for a run of failures";
  EXPECT_TRUE(EndedReports().empty()) << "a lost ping does not end the connection";
}

INSTANTIATE_TEST_SUITE_P(Streams, PingFailureTest, ::testing::Values(MEDIA_VIDEO, MEDIA_AUDIO),
                         [](const ::testing::TestParamInfo<MediaKind>& info) {
                           return std::string(info.param == MEDIA_VIDEO ? "Video" : "Audio");
                         });

}  // namespace
