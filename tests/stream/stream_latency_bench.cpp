// Latency the stream core adds to the video: from the moment the host has sent a frame's last
// datagram to the moment the decoder table's submit receives the frame, over the loopback
// address, for the 1080p test pattern paced at 60 frames per second through the real socket,
// frame queue, depacketizer, decode-unit queue and decoder thread; and, for reference, the same
// with direct submission (no decoder thread). Beside each, its two parts: the time before the
// receive thread had the frame's last datagram (the socket's wake-up) and the core's own share,
// from that datagram's receipt to submit. Prints the median, the 99th percentile and the worst
// frame, and the core's share beside the wake-up as RATIO lines; the exit code is 0 unless
// frames went missing.
#include <winsock2.h>
#include <windows.h>
#include <mmsystem.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "bench_ratio.h"
#include "callbacks.h"
#include "connection.h"
#include "control_requests.h"
#include "decode_unit.h"
#include "fake_media_host.h"
#include "handshake.h"
#include "media_datagrams.h"
#include "media_socket.h"
#include "rtp_packet.h"
#include "video_packet.h"
#include "video_stream.h"

namespace {

const int kPasses = 5;           // the clip's 60 frames, five times over
const double kFrameMs = 1000.0 / 60;
const int kWarmUpFrames = 10;    // the first frames also pay for the threads' first wake-ups

LARGE_INTEGER g_frequency;
std::vector<LONGLONG> g_submittedAt;  // by frame number - 1; written by the decoder thread
std::vector<LONGLONG> g_receivedAt;   // of the frame's last datagram; by the receive thread
volatile LONG g_submittedCount;

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Microseconds(LONGLONG ticks) { return ticks * 1e6 / g_frequency.QuadPart; }

// The receive thread's socket call, watched: the time at which each frame's last datagram (the
// one with the marker bit) reached the receive thread.
int TimedReceive(SOCKET socket, char* buffer, int capacity) {
  int received = kDefaultMediaSocketSeams.receiveFrom(socket, buffer, capacity);
  const uint8_t* datagram = reinterpret_cast<const uint8_t*>(buffer);
  if (received >= RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH &&
      datagram[RTP_OFFSET_PAYLOAD_TYPE] == RTP_VIDEO_END_OF_FRAME_TYPE) {
    size_t index = VideoFrameNumber(datagram + RtpHeaderLength(datagram)) - 1;
    if (index < g_receivedAt.size()) g_receivedAt[index] = Now();
  }
  return received;
}

int RecordSubmit(DecodeUnit* unit) {
  LONGLONG now = Now();
  size_t index = unit->frameNumber - 1;
  if (index < g_submittedAt.size() && g_submittedAt[index] == 0) {
    g_submittedAt[index] = now;
    InterlockedIncrement(&g_submittedCount);
  }
  return 0;
}

void IgnoreLog(const char*, ...) {}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * (values.size() - 1) + 0.5);
  return values[index];
}

struct Result {
  std::vector<double> latencies;  // microseconds, warm-up frames left out
  std::vector<double> wakeUps;    // of these, the part before the receive thread had the frame
  std::vector<double> coreShares; // and the part from there to submit
  long datagrams = 0;
  int missing = 0;
};

// Streams the clip kPasses times through a fresh video stream whose decoder table has these
// capabilities. False when the stream cannot be set up.
bool Measure(const std::vector<AccessUnit>& clip, int capabilities, Result* result) {
  const int frames = static_cast<int>(clip.size()) * kPasses;
  g_submittedAt.assign(frames, 0);
  g_receivedAt.assign(frames, 0);
  g_submittedCount = 0;
  std::vector<LONGLONG> sentAt(frames, 0);
  g_decoderCallbacks.capabilities = capabilities;

  FakeMediaHost host;
  if (!host.Open()) {
    printf("host sockets cannot be opened\n");
    return false;
  }
  g_videoPort = host.Port(MEDIA_VIDEO);
  if (InitVideoStream() != 0 || StartVideoStream(nullptr, 0) != 0) {
    printf("video stream does not start\n");
    return false;
  }
  ReceivedPing ping;
  if (!host.ReceivePing(MEDIA_VIDEO, 2000, &ping)) {
    printf("no video ping\n");
    return false;
  }

  uint16_t sequence = 0;
  const LONGLONG start = Now();
  for (int f = 0; f < frames; f++) {
    VideoLayout layout;
    layout.frameNumber = static_cast<uint32_t>(f + 1);
    layout.firstSequence = sequence;
    std::vector<Bytes> frame = VideoDatagrams(clip[f % clip.size()].bytes, layout);
    sequence = static_cast<uint16_t>(sequence + frame.size());
    const LONGLONG due = start + static_cast<LONGLONG>(f * kFrameMs * g_frequency.QuadPart / 1000);
    while (Now() < due) {
      if (due - Now() > g_frequency.QuadPart / 500) Sleep(1);
    }
    for (const Bytes& datagram : frame) host.Send(MEDIA_VIDEO, datagram);
    sentAt[f] = Now();
    result->datagrams += static_cast<long>(frame.size());
  }
  DWORD waitStart = GetTickCount();
  while (g_submittedCount < frames && GetTickCount() - waitStart < 3000) Sleep(5);

  StopVideoStream();
  CleanupVideoStream();
  host.Close();

  for (int f = kWarmUpFrames; f < frames; f++) {
    if (g_submittedAt[f] == 0) {
      result->missing++;
      continue;
    }
    result->latencies.push_back(Microseconds(g_submittedAt[f] - sentAt[f]));
    result->wakeUps.push_back(Microseconds(g_receivedAt[f] - sentAt[f]));
    result->coreShares.push_back(Microseconds(g_submittedAt[f] - g_receivedAt[f]));
  }
  return true;
}

void PrintLine(const char* label, const std::vector<double>& values) {
  if (values.empty()) return;
  printf("  %-30s p50 %6.0f us   p99 %6.0f us   max %6.0f us\n", label, Percentile(values, 0.50),
         Percentile(values, 0.99), *std::max_element(values.begin(), values.end()));
}

void Print(const char* path, const Result& result) {
  printf("%s frames %zu, datagrams %ld, missing %d\n", path, result.latencies.size(),
         result.datagrams, result.missing);
  PrintLine("sent -> submit:", result.latencies);
  PrintLine("of which sent -> received:", result.wakeUps);
  PrintLine("and received -> submit (core):", result.coreShares);
}

}  // namespace

int main() {
  QueryPerformanceFrequency(&g_frequency);
  std::vector<AccessUnit> clip =
      LoadClip("testpattern_h264_1080p.264", "testpattern_h264_1080p.index.txt");
  if (clip.empty()) {
    printf("fixture testpattern_h264_1080p.264 not found in %s\n", FIXTURE_DIR);
    return 1;
  }
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  InitializeControlStream();
  g_listener.logText = IgnoreLog;
  g_decoderCallbacks.submit = RecordSubmit;
  g_mediaSocketSeams.receiveFrom = TimedReceive;
  strcpy(g_serverAddress, "127.0.0.1");
  strcpy(g_sessionToken, "LATENCY001");

  timeBeginPeriod(1);
  Result queued;
  Result direct;
  bool measured = Measure(clip, 0, &queued) && Measure(clip, CAPABILITY_DIRECT_SUBMIT, &direct);
  timeEndPeriod(1);
  CleanupControlStream();
  WSACleanup();
  if (!measured) return 1;

  printf("Video latency the core adds: last datagram sent -> submit, loopback, 1080p at 60 fps\n");
  printf("(%d passes of the clip, the first %d frames left out; target: p99 under 2000 us)\n",
         kPasses, kWarmUpFrames);
  Print("through the decoder thread:", queued);
  Print("direct submission (for reference):", direct);
  if (!queued.coreShares.empty()) {
    const char* kBench = "core latency";
    PrintRatio(kBench, "p50: core (received -> submit) / socket wake-up (sent -> received)",
               Percentile(queued.coreShares, 0.50), Percentile(queued.wakeUps, 0.50), "us");
    PrintRatio(kBench, "p99: core (received -> submit) / socket wake-up (sent -> received)",
               Percentile(queued.coreShares, 0.99), Percentile(queued.wakeUps, 0.99), "us");
  }
  if (!queued.coreShares.empty() && !direct.coreShares.empty()) {
    // What the hand-over to the decoder thread costs of the core's share.
    PrintRatio("core latency", "p99 of the core: through the decoder thread / direct submission",
               Percentile(queued.coreShares, 0.99), Percentile(direct.coreShares, 0.99), "us");
  }
  return queued.missing == 0 && direct.missing == 0 ? 0 : 1;
}
