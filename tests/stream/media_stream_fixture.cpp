/*
 * Puts the core into the state its media streams expect, then checks afterwards that they left
 * nothing behind. SetUp saves the seams, installs the recording callbacks and counting allocators,
 * starts Winsock and the control stream, creates the counter mutexes and opens the fake host,
 * whose ports become the stream ports. TearDown stops the streams, checks the sockets and blocks,
 * and undoes the setup. Sending paces itself on the streams' datagram counters, compared against
 * the fixture's own running totals.
 */
#include "media_stream_fixture.h"

#include <string.h>

#include "audio_stream.h"
#include "connection.h"
#include "control_requests.h"
#include "depacketizer.h"
#include "dropped_frames.h"
#include "handshake.h"
#include "live_allocations.h"
#include "media_recorder.h"
#include "netflow.h"
#include "video_stream.h"

const char kTestToken[] = "Tk3n-0042z";

namespace {

long Consumed(const MediaStreamCounters& counters) {
  // Datagrams counted as oversized count as dealt with too.
  return counters.datagrams + counters.oversized;
}

bool WaitConsumed(const MediaStreamCounters& counters, long target, DWORD milliseconds) {
  DWORD start = GetTickCount();
  while (Consumed(counters) < target) {
    // Polls every millisecond and returns false once more than `milliseconds` has passed without
    // reaching the target.
    if (GetTickCount() - start > milliseconds) return false;
    Sleep(1);
  }
  return true;
}

// Copies the value while holding the Win32 mutex that guards it.
int ReadUnder(HANDLE mutex, const int* value) {
  WaitForSingleObject(mutex, INFINITE);
  int copy = *value;
  ReleaseMutex(mutex);
  return copy;
}

}  // namespace

const std::vector<AccessUnit>& H264Clip() {
  // A function-local static, so each clip is read from its files on first use and then shared by
  // later tests.
  static const std::vector<AccessUnit> clip =
      LoadClip("testpattern_h264.264", "testpattern_h264.index.txt");
  return clip;
}

const std::vector<AccessUnit>& HevcClip() {
  static const std::vector<AccessUnit> clip =
      LoadClip("testpattern_hevc.265", "testpattern_hevc.index.txt");
  return clip;
}

void MediaStreamTest::SetUp() {
  // Saved before anything can change them, and restored in TearDown once the streams have stopped.
  savedPlatformSeams_ = g_platformSeams;
  savedSocketSeams_ = g_mediaSocketSeams;
  ResetMediaRecorder();
  InstallMediaRecorder();
  UseCountingAllocators();

  WSADATA data;
  ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
  ASSERT_EQ(0, InitializeControlStream());
  g_droppedFrameCount = 0;
  g_droppedFrameMutex = CreateMutexW(nullptr, FALSE, nullptr);
  g_netflowBytes = 0;
  g_netflowMutex = CreateMutexW(nullptr, FALSE, nullptr);
  // The loopback address as text; a test may overwrite it before it starts a stream.
  strcpy(g_serverAddress, "127.0.0.1");
  strcpy(g_sessionToken, kTestToken);

  ASSERT_TRUE(host_.Open());
  g_videoPort = host_.Port(MEDIA_VIDEO);
  g_audioPort = host_.Port(MEDIA_AUDIO);
}

void MediaStreamTest::TearDown() {
  // A submit still held by a test would keep a stream's thread blocked, so it is released before
  // the streams are stopped.
  ReleaseSubmit();
  if (videoStarted_) StopVideo();
  if (audioStarted_) StopAudio();
  g_platformSeams = savedPlatformSeams_;
  g_mediaSocketSeams = savedSocketSeams_;

  EXPECT_EQ(INVALID_SOCKET, g_videoSocket.socket);
  EXPECT_EQ(INVALID_SOCKET, g_audioSocket.socket);
  // The leak checks run while the counting allocators are still installed.
  EXPECT_EQ(0, LiveBlocks(LIVE_RECEIVE_BUFFER)) << "receive buffers leaked";
  EXPECT_EQ(0, LiveBlocks(LIVE_DEPACKETIZER_BLOCK)) << "fragments or units leaked";
  EXPECT_EQ(0, BadReleases()) << "blocks released twice or never handed out";
  UseDefaultAllocators();

  CleanupControlStream();
  HANDLE dropped = g_droppedFrameMutex;
  // The global is cleared before its handle is closed, so it never holds a closed handle.
  g_droppedFrameMutex = nullptr;
  CloseHandle(dropped);
  HANDLE netflow = g_netflowMutex;
  g_netflowMutex = nullptr;
  CloseHandle(netflow);
  host_.Close();
  WSACleanup();
}

void MediaStreamTest::StartVideo(int capabilities) {
  // Set on the core's copy of the table after InstallMediaRecorder has run and before the stream
  // is initialized.
  g_decoderCallbacks.capabilities = capabilities;
  ASSERT_EQ(0, InitVideoStream());
  ASSERT_EQ(0, StartVideoStream(nullptr, 0));
  videoStarted_ = true;
  videoSent_ = 0;
  ReceivedPing ping;
  ASSERT_TRUE(host_.ReceivePing(MEDIA_VIDEO, 2000, &ping)) << "no video ping";
}

void MediaStreamTest::StopVideo() {
  videoStarted_ = false;
  StopVideoStream();
  CleanupVideoStream();
}

void MediaStreamTest::StartAudio(int capabilities) {
  g_audioCallbacks.capabilities = capabilities;
  ASSERT_EQ(0, InitializeAudioStream());
  ASSERT_EQ(0, StartAudioStream());
  audioStarted_ = true;
  audioSent_ = 0;
  ReceivedPing ping;
  ASSERT_TRUE(host_.ReceivePing(MEDIA_AUDIO, 2000, &ping)) << "no audio ping";
}

void MediaStreamTest::StopAudio() {
  audioStarted_ = false;
  StopAudioStream();
  CleanupAudioStream();
}

bool MediaStreamTest::SendInChunks(MediaKind kind, const std::vector<Bytes>& datagrams,
                                   bool drainQueue, size_t chunk) {
  const bool video = kind == MEDIA_VIDEO;
  long* sent = video ? &videoSent_ : &audioSent_;
  const MediaStreamCounters& counters = video ? g_videoCounters : g_audioCounters;
  const BlockingQueue& queue = video ? g_decodeUnitQueue : g_audioPacketQueue;
  for (size_t i = 0; i < datagrams.size(); i++) {
    if (!host_.Send(kind, datagrams[i])) return false;
    ++*sent;
    // Waits only after each full chunk and after the last datagram: 40 datagrams with a chunk of
    // 16 wait after the 16th, the 32nd and the 40th.
    if ((i + 1) % chunk != 0 && i + 1 != datagrams.size()) continue;
    // *sent holds every datagram sent since the stream started, so the wait compares running
    // totals, not this call's count.
    if (!WaitConsumed(counters, *sent, 5000)) return false;
    DWORD start = GetTickCount();
    // With drainQueue, it also waits up to 5 s for the decoder or audio queue to empty.
    while (drainQueue && queue.size > 0) {
      if (GetTickCount() - start > 5000) return false;
      Sleep(1);
    }
  }
  return true;
}

bool MediaStreamTest::SendVideo(const std::vector<Bytes>& datagrams, bool drainQueue,
                                size_t chunk) {
  return SendInChunks(MEDIA_VIDEO, datagrams, drainQueue, chunk);
}

bool MediaStreamTest::SendAudio(const std::vector<Bytes>& datagrams, bool drainQueue,
                                size_t chunk) {
  return SendInChunks(MEDIA_AUDIO, datagrams, drainQueue, chunk);
}

bool MediaStreamTest::WaitVideoConsumed(DWORD milliseconds) {
  return WaitConsumed(g_videoCounters, videoSent_, milliseconds);
}

bool MediaStreamTest::WaitAudioConsumed(DWORD milliseconds) {
  return WaitConsumed(g_audioCounters, audioSent_, milliseconds);
}

int MediaStreamTest::IdrRequests() const {
  return CountLogPrefix("idrFrameRequired ");
}

int MediaStreamTest::DroppedFrames() const {
  return ReadUnder(g_droppedFrameMutex, &g_droppedFrameCount);
}

int MediaStreamTest::NetflowBytes() const {
  return ReadUnder(g_netflowMutex, &g_netflowBytes);
}
