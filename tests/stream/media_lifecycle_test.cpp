// How the media streams start, fail and end: a start that fails undoes exactly what it did; a
// stop wakes and joins every thread at once; a socket that keeps failing is reported once and
// does not make its thread spin; reports about earlier sends and oversized datagrams are passed
// over; and both streams run through the connection stages.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_stream.h"
#include "connection.h"
#include "handshake.h"
#include "live_allocations.h"
#include "media_recorder.h"
#include "media_stream_fixture.h"
#include "stage_operations.h"
#include "udp_ping.h"
#include "video_stream.h"

namespace {

const DWORD kWaitMs = 10000;

std::string Join(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += call + ";";
  return text;
}

const char* StreamName(MediaKind kind) { return kind == MEDIA_VIDEO ? "Video" : "Audio"; }

const PltThread* StreamThreads(MediaKind kind, int index) {
  static const PltThread* video[] = {&g_videoReceiveThread, &g_videoDecoderThread,
                                     &g_videoPingThread};
  static const PltThread* audio[] = {&g_audioPingThread, &g_audioReceiveThread,
                                     &g_audioDecoderThread};
  return kind == MEDIA_VIDEO ? video[index] : audio[index];
}

void ExpectNoThreadLeft(MediaKind kind) {
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(nullptr, StreamThreads(kind, i)->handle) << StreamName(kind) << " thread " << i;
  }
}

// --- Refusing the n-th thread start.

volatile LONG g_threadsToAllow = -1;  // -1: all

HANDLE RefusingCreateThread(LPTHREAD_START_ROUTINE start, void* parameter) {
  if (g_threadsToAllow >= 0 && InterlockedDecrement(&g_threadsToAllow) < 0) return nullptr;
  return kDefaultPlatformSeams.createThread(start, parameter);
}

HANDLE RefusingCreateEvent(BOOL, BOOL) { return nullptr; }

// --- When each stream last sent a ping.

double NowMs() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency);
}

// Taken once the send has returned, so that the ping thread's pause begins after it. Written by
// the ping threads, read once they have been joined.
double g_pingSentAt[2];

int TimedPingSend(SOCKET socket, const char* bytes, int length, const sockaddr* to, int toLength) {
  int sent = kDefaultMediaSocketSeams.sendTo(socket, bytes, length, to, toLength);
  const double now = NowMs();
  if (socket == g_videoSocket.socket) g_pingSentAt[MEDIA_VIDEO] = now;
  if (socket == g_audioSocket.socket) g_pingSentAt[MEDIA_AUDIO] = now;
  return sent;
}

// Each stop comes right after a ping, when the ping thread has just begun its 500-ms pause: a
// stop that does not wake it joins it only once the pause is over, so it ends after the pause's
// end however quickly everything else goes. A stop that ends before that end has woken its ping
// thread; Wine's hold-ups of tens of milliseconds (up to ~200 now and then) leave a woken stop
// hundreds of milliseconds short of it. Wine may time the pause's end a little before our clock.
// A stop the test's own thread began too late in the pause for the difference to show (its
// thread held up after the ping came) tells nothing, and another round is run in its place.
TEST_F(MediaStreamTest, StopWakesAndJoinsEveryThreadAtOnce) {
  const int kJudgedStops = 3, kMostRounds = kJudgedStops + 3;
  const double kPauseEndSlackMs = 20;
  const double kLeastPauseLeftMs = 250;
  g_mediaSocketSeams.sendTo = TimedPingSend;
  int judged[2] = {0, 0};
  int rounds = 0;
  std::string stopTimes[2];
  for (; rounds < kMostRounds && std::min(judged[0], judged[1]) < kJudgedStops; rounds++) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    StartVideo();
    StartAudio();
    for (MediaKind kind : {MEDIA_VIDEO, MEDIA_AUDIO}) {
      host_.DrainPings(kind);
      ReceivedPing ping;
      ASSERT_TRUE(host_.ReceivePing(kind, 2000, &ping));
      const double start = NowMs();
      if (kind == MEDIA_VIDEO) {
        videoStarted_ = false;
        StopVideoStream();
      } else {
        audioStarted_ = false;
        StopAudioStream();
      }
      const double end = NowMs();
      const double pauseEnd = g_pingSentAt[kind] + PING_INTERVAL_MS;
      char figures[160];
      snprintf(figures, sizeof figures,
               "took %.0f ms, begun %.0f ms before the ping thread's pause would end, ended at %+.0f ms from"
               " that end",
               end - start, pauseEnd - start, end - pauseEnd);
      stopTimes[kind] += std::string("\n    ") + figures;
      if (end < pauseEnd - kPauseEndSlackMs) {
        judged[kind]++;
      } else if (pauseEnd - start < kLeastPauseLeftMs) {
        stopTimes[kind] += ": begun too late to tell, another round";
      } else {
        judged[kind]++;
        ADD_FAILURE() << StreamName(kind) << " stop outlasted its ping thread's pause: " << figures;
      }
    }
    ExpectNoThreadLeft(MEDIA_VIDEO);
    ExpectNoThreadLeft(MEDIA_AUDIO);
    EXPECT_EQ(INVALID_SOCKET, g_videoSocket.socket);
    EXPECT_EQ(INVALID_SOCKET, g_audioSocket.socket);
    CleanupVideoStream();
    CleanupAudioStream();
  }
  printf("stops after a ping:\n  video%s\n  audio%s\n", stopTimes[MEDIA_VIDEO].c_str(),
         stopTimes[MEDIA_AUDIO].c_str());
  EXPECT_LE(kJudgedStops, judged[MEDIA_VIDEO]) << "video stops that could be judged";
  EXPECT_LE(kJudgedStops, judged[MEDIA_AUDIO]) << "audio stops that could be judged";
  std::string decoderCalls, audioCalls;
  for (int round = 0; round < rounds; round++) {
    decoderCalls += "setup;start;stop;cleanup;";
    audioCalls += "init 0 0 0 0;start;stop;cleanup;";
  }
  EXPECT_EQ(decoderCalls, Join(DecoderCalls()));
  EXPECT_EQ(audioCalls, Join(AudioCalls()));
  EXPECT_EQ(rounds, CountLog("UdpPingThreadProc stop \n"));
}

struct StartFailureCase {
  std::string name;
  MediaKind kind;
  int capabilities;
  const char* serverAddress;  // null: the loopback address
  int setupResult;
  bool refuseEvents;
  int threadsAllowed;         // -1: all
  int expectedResult;         // 1: any non-zero value
  const char* expectedCalls;
};

void PrintTo(const StartFailureCase& c, std::ostream* out) { *out << c.name; }

class StartFailureTest : public MediaStreamTest,
                         public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailureTest, UndoesExactlyWhatItHadDone) {
  const StartFailureCase& c = GetParam();
  if (c.serverAddress != nullptr) strcpy(g_serverAddress, c.serverAddress);
  SetSetupResult(c.setupResult);
  int result;
  if (c.kind == MEDIA_VIDEO) {
    g_decoderCallbacks.capabilities = c.capabilities;
    ASSERT_EQ(0, InitVideoStream());
  } else {
    g_audioCallbacks.capabilities = c.capabilities;
    ASSERT_EQ(0, InitializeAudioStream());
  }
  if (c.refuseEvents) g_platformSeams.createEvent = RefusingCreateEvent;
  g_threadsToAllow = c.threadsAllowed;
  g_platformSeams.createThread = RefusingCreateThread;
  result = c.kind == MEDIA_VIDEO ? StartVideoStream(nullptr, 0) : StartAudioStream();
  g_platformSeams = kDefaultPlatformSeams;

  if (c.expectedResult == 1) {
    EXPECT_NE(0, result);
  } else {
    EXPECT_EQ(c.expectedResult, result);
  }
  EXPECT_EQ(c.expectedCalls,
            Join(c.kind == MEDIA_VIDEO ? DecoderCalls() : AudioCalls()));
  ExpectNoThreadLeft(c.kind);
  EXPECT_EQ(INVALID_SOCKET, (c.kind == MEDIA_VIDEO ? g_videoSocket : g_audioSocket).socket);
  if (c.kind == MEDIA_VIDEO) {
    CleanupVideoStream();
  } else {
    CleanupAudioStream();
  }
}

std::vector<StartFailureCase> StartFailureCases() {
  const char* kVideoUndone = "setup;start;stop;cleanup;";
  const char* kAudioUndone = "init 0 0 0 0;start;stop;cleanup;";
  return {
      {"VideoSetupRefused", MEDIA_VIDEO, 0, nullptr, 7, false, -1, 7, "setup;"},
      // A server text without an IPv4 address fails the start instead of pinging nowhere.
      {"VideoServerWithoutIpv4Address", MEDIA_VIDEO, 0, "::1", 0, false, -1, 1,
       "setup;cleanup;"},
      {"VideoSocketFails", MEDIA_VIDEO, 0, nullptr, 0, true, -1, -1, "setup;cleanup;"},
      {"VideoReceiveThreadFails", MEDIA_VIDEO, 0, nullptr, 0, false, 0, -1, kVideoUndone},
      {"VideoDecoderThreadFails", MEDIA_VIDEO, 0, nullptr, 0, false, 1, -1, kVideoUndone},
      {"VideoPingThreadFails", MEDIA_VIDEO, 0, nullptr, 0, false, 2, -1, kVideoUndone},
      {"VideoPingThreadFailsDirect", MEDIA_VIDEO, CAPABILITY_DIRECT_SUBMIT, nullptr, 0, false, 1,
       -1, kVideoUndone},
      {"AudioServerWithoutIpv4Address", MEDIA_AUDIO, 0, "::1", 0, false, -1, 1,
       "init 0 0 0 0;cleanup;"},
      {"AudioSocketFails", MEDIA_AUDIO, 0, nullptr, 0, true, -1, -1, "init 0 0 0 0;cleanup;"},
      {"AudioPingThreadFails", MEDIA_AUDIO, 0, nullptr, 0, false, 0, -1, "init 0 0 0 0;cleanup;"},
      {"AudioReceiveThreadFails", MEDIA_AUDIO, 0, nullptr, 0, false, 1, -1, kAudioUndone},
      {"AudioDecoderThreadFails", MEDIA_AUDIO, 0, nullptr, 0, false, 2, -1, kAudioUndone},
  };
}

INSTANTIATE_TEST_SUITE_P(Starts, StartFailureTest, ::testing::ValuesIn(StartFailureCases()),
                         [](const ::testing::TestParamInfo<StartFailureCase>& info) {
                           return info.param.name;
                         });

// --- Receive failures.

volatile DWORD g_failUntil;
volatile LONG g_failedReceives;
int g_receiveError;

// While failing, a datagram that waits stays in the socket and keeps the socket readable (the
// peek also re-arms its readiness signal), as with a socket that fails for good.
int FailingReceive(SOCKET socket, char* buffer, int capacity) {
  if (GetTickCount() < g_failUntil) {
    recvfrom(socket, buffer, capacity, MSG_PEEK, nullptr, nullptr);
    InterlockedIncrement(&g_failedReceives);
    WSASetLastError(g_receiveError);
    return SOCKET_ERROR;
  }
  return kDefaultMediaSocketSeams.receiveFrom(socket, buffer, capacity);
}

class ReceiveFailureTest : public MediaStreamTest,
                           public ::testing::WithParamInterface<MediaKind> {
 protected:
  void StartStream() {
    if (GetParam() == MEDIA_VIDEO) {
      StartVideo();
    } else {
      StartAudio();
    }
  }
  // Fails every receive of the stream for `milliseconds` and waits for the end of it. With
  // `datagramWaiting`, a datagram waits in the socket all along.
  void FailReceives(int error, DWORD milliseconds, bool datagramWaiting) {
    g_failedReceives = 0;
    g_receiveError = error;
    g_failUntil = GetTickCount() + milliseconds;
    g_mediaSocketSeams.receiveFrom = FailingReceive;
    if (datagramWaiting) {
      ASSERT_TRUE(host_.Send(GetParam(), Bytes(8, 0)));
    }
    Sleep(milliseconds + 150);
  }
  // The stream still works: a key frame, or a few audio packets, come through.
  void ExpectStreamWorks() {
    if (GetParam() == MEDIA_VIDEO) {
      VideoLayout layout;
      layout.frameNumber = 1;
      ASSERT_TRUE(SendVideo(VideoDatagrams(H264Clip().at(0).bytes, layout)));
      EXPECT_TRUE(WaitForUnit(1, kWaitMs));
    } else {
      std::vector<Bytes> packets;
      for (int s = 0; s < 3; s++) {
        packets.push_back(AudioDatagram(static_cast<uint16_t>(s), Bytes(40, 0x5A)));
      }
      ASSERT_TRUE(SendAudio(packets));
      EXPECT_TRUE(WaitForAudio(2, kWaitMs));
    }
  }
  const MediaStreamCounters& Counters() {
    return GetParam() == MEDIA_VIDEO ? g_videoCounters : g_audioCounters;
  }
};

TEST_P(ReceiveFailureTest, FailingSocketIsReportedOnceAndBackedOffFrom) {
  StartStream();
  FailReceives(WSAENETDOWN, 1000, true);
  // A thread that retried at once would have made thousands of attempts.
  EXPECT_GE(g_failedReceives, 2);
  EXPECT_LE(g_failedReceives, 15);
  EXPECT_EQ(g_failedReceives, Counters().receiveErrors);
  ASSERT_EQ(1u, EndedReports().size());
  EXPECT_EQ(WSAENETDOWN, EndedReports()[0]);
  if (GetParam() == MEDIA_VIDEO) {
    EXPECT_EQ(1, CountLog("Video Receive: recvUdpSocket() failed: 10050 \n"));
  }
  ExpectStreamWorks();
}

TEST_P(ReceiveFailureTest, ReportsAboutEarlierSendsArePassedOver) {
  StartStream();
  FailReceives(WSAECONNRESET, 500, false);
  EXPECT_GE(Counters().networkReports, 2);
  EXPECT_LE(Counters().networkReports, 10);
  EXPECT_EQ(0, Counters().receiveErrors);
  EXPECT_TRUE(EndedReports().empty());
  ExpectStreamWorks();
}

// Pings to a port where nothing listens come back as ICMP "port unreachable"; the stream must
// neither report that nor stop receiving.
TEST_P(ReceiveFailureTest, PingsToAClosedPortDoNotEndTheStream) {
  SOCKET closed = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  ASSERT_EQ(0, bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  ASSERT_EQ(0, getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length));
  closesocket(closed);
  const MediaKind kind = GetParam();
  if (kind == MEDIA_VIDEO) {
    g_videoPort = ntohs(address.sin_port);
    ASSERT_EQ(0, InitVideoStream());
    ASSERT_EQ(0, StartVideoStream(nullptr, 0));
    videoStarted_ = true;
  } else {
    g_audioPort = ntohs(address.sin_port);
    ASSERT_EQ(0, InitializeAudioStream());
    ASSERT_EQ(0, StartAudioStream());
    audioStarted_ = true;
  }
  Sleep(1200);  // three pings
  EXPECT_EQ(0, Counters().receiveErrors);
  EXPECT_TRUE(EndedReports().empty());

  // The host sends to the stream's port all the same.
  const MediaSocket& media = kind == MEDIA_VIDEO ? g_videoSocket : g_audioSocket;
  sockaddr_in client = {};
  length = sizeof(client);
  ASSERT_EQ(0, getsockname(media.socket, reinterpret_cast<sockaddr*>(&client), &length));
  client.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  host_.SetClient(kind, client);
  ExpectStreamWorks();
}

// A receive buffer that cannot be allocated ends the receive thread with a report; the rest of
// the stream still stops cleanly.
TEST_P(ReceiveFailureTest, BufferThatCannotBeAllocatedEndsTheReceiveThreadWithAReport) {
  RefuseNextReceiveBuffer();
  StartStream();
  DWORD start = GetTickCount();
  while (EndedReports().empty() && GetTickCount() - start < kWaitMs) Sleep(5);
  ASSERT_EQ(1u, EndedReports().size());
  EXPECT_EQ(-1, EndedReports()[0]);
  const bool video = GetParam() == MEDIA_VIDEO;
  EXPECT_EQ(1, CountLog(video ? "Video Receive: malloc() failed\n"
                              : "Audio Receive: malloc() failed\n"));
  const PltThread& receive = video ? g_videoReceiveThread : g_audioReceiveThread;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(receive.handle, 10000));
}

INSTANTIATE_TEST_SUITE_P(Streams, ReceiveFailureTest, ::testing::Values(MEDIA_VIDEO, MEDIA_AUDIO),
                         [](const ::testing::TestParamInfo<MediaKind>& info) {
                           return std::string(StreamName(info.param));
                         });

// --- Through the connection stages.

int FakeHandshake(int, int, int, int) {
  strcpy(g_sessionToken, kTestToken);
  return 0;
}

// The default stages with the platform, the control stream and the name check left to the
// fixture: stages 5, 6, 9 and 10 run the real streams.
StageOperations MediaStages() {
  StageOperations stages = kDefaultStageOperations;
  stages.initializePlatform = nullptr;
  stages.cleanupPlatform = nullptr;
  stages.performRtspHandshake = FakeHandshake;
  stages.initializeControlStream = nullptr;
  stages.cleanupControlStream = nullptr;
  stages.startControlStream = nullptr;
  stages.stopControlStream = nullptr;
  stages.resolveHostName = nullptr;
  return stages;
}

class MediaStagesTest : public MediaStreamTest {
 protected:
  void SetUp() override {
    MediaStreamTest::SetUp();
    g_listenerTable = &g_mediaListener;
    g_decoderTable = &g_mediaDecoder;
    g_audioTable = &g_mediaAudio;
    g_renderContext = nullptr;
    g_renderFlags = 0;
    g_stageOperations = MediaStages();
  }
  void TearDown() override {
    MediaStreamTest::TearDown();
    g_stageOperations = kDefaultStageOperations;
  }
};

TEST_F(MediaStagesTest, StartedConnectionCarriesVideoAndAudio) {
  ASSERT_EQ(0, LiStartConnection(0));
  videoStarted_ = audioStarted_ = true;
  ReceivedPing ping;
  ASSERT_TRUE(host_.ReceivePing(MEDIA_VIDEO, 2000, &ping));
  ASSERT_TRUE(host_.ReceivePing(MEDIA_AUDIO, 2000, &ping));
  VideoLayout layout;
  layout.frameNumber = 1;
  ASSERT_TRUE(SendVideo(VideoDatagrams(H264Clip().at(0).bytes, layout)));
  ASSERT_TRUE(SendAudio({AudioDatagram(1, Bytes(30, 1)), AudioDatagram(2, Bytes(30, 2))}));
  EXPECT_TRUE(WaitForUnit(1, kWaitMs));
  EXPECT_TRUE(WaitForAudio(2, kWaitMs));
  EXPECT_EQ(1, CountLog("Starting video stream..."));
  EXPECT_EQ(1, CountLog("Starting audio stream..."));
}

TEST_F(MediaStagesTest, FailedAudioStartUndoesTheVideoStream) {
  g_threadsToAllow = 3;  // the video stream's three; the audio ping is refused
  g_platformSeams.createThread = RefusingCreateThread;
  EXPECT_EQ(-1, LiStartConnection(0));
  g_platformSeams = kDefaultPlatformSeams;
  EXPECT_EQ(1, CountLog("Audio stream start failed: -1\n"));
  EXPECT_EQ(1, CountLog("Stopping video stream..."));
  EXPECT_EQ("setup;start;stop;cleanup;", Join(DecoderCalls()));
  EXPECT_EQ("init 0 0 0 0;cleanup;", Join(AudioCalls()));
  ExpectNoThreadLeft(MEDIA_VIDEO);
  ExpectNoThreadLeft(MEDIA_AUDIO);
}

TEST_F(MediaStagesTest, ServerWithoutIpv4AddressFailsTheVideoStage) {
  strcpy(g_serverAddress, "::1");
  int result = LiStartConnection(0);
  EXPECT_NE(0, result);
  EXPECT_EQ(1, CountLog("Video stream start failed: " + std::to_string(result) + "\n"));
  EXPECT_EQ("setup;cleanup;", Join(DecoderCalls()));
  EXPECT_TRUE(AudioCalls().empty());
  ExpectNoThreadLeft(MEDIA_VIDEO);
}

}  // namespace
