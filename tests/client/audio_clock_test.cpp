// The sound's short waits with the tick count moving as Windows' does, a timer interrupt of
// 15.625 ms at a time (g_windowsTickSteps): a quarter waits out its time before it is given up,
// and asks for concealment no sooner than its lead before that; the decode thread conceals no
// frame in front of a packet merely 5 ms late. Where in its step a wait begins decides how a wait
// timed by such a tick count ends, so each row begins at a chosen point of the step.
//
// Every time here is the test's own reading of the performance counter. A thread that Wine holds
// up makes a wait look longer and a concealment come later, never sooner, so each verdict is a
// lower bound that no hold-up can break; the hold-ups are printed beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_decode.h"
#include "audio_format.h"
#include "audio_playback.h"
#include "audio_quarter.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "log_file.h"
#include "log_fixture.h"
#include "no_playback.h"
#include "opus_packets.h"
#include "system_tick.h"
#include "test_folder.h"
#include "windows_tick.h"

namespace {

const double kStepMs = WINDOWS_TICK_STEP_MICROSECONDS / 1000.0;

double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void SleepUntil(double atMs) {
  for (double left = atMs - NowMs(); left > 0; left = atMs - NowMs()) {
    if (left > 2) {
      Sleep(1);
    } else {
      SwitchToThread();
    }
  }
}

const std::vector<uint8_t>& FixturePacket() {
  static OpusPackets packets;
  if (packets.empty()) {
    std::string error;
    LoadOpusPackets(JoinPath(Widen(FIXTURE_DIR), L"tone_opus.raw"), &packets, &error);
  }
  static const std::vector<uint8_t> none;
  return packets.empty() ? none : packets[0];
}

// Where the wait begins in the tick count's step, and so how far into the wait the step moves.
struct PhaseRow {
  double phaseMs;
  const char* what;
};
const PhaseRow kPhases[] = {
    {2.0, "the step moves 13.6 ms in, after the quarter's wait"},
    {6.0, "the step moves 9.6 ms in, between the lead and the wait's end"},
    {10.0, "the step moves 5.6 ms in, before the lead"},
    {12.5, "the step moves 3.1 ms in"},
    {15.0, "the step moves 0.6 ms in"},
};
const int kRunsPerPhase = 3;

class AudioClockTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    ASSERT_FALSE(FixturePacket().empty()) << "fixture tone_opus.raw not found in " FIXTURE_DIR;
    ASSERT_EQ(0, AudioOpusDecoderInit());
    PrepareAudioRings();
    ResetAudioGap();
    InterlockedExchange(&g_audioPlayRun, 1);
    InterlockedExchange(&g_windowsTickSteps, 1);
    ExpectWindowsSteps();
  }
  void TearDown() override {
    InterlockedExchange(&g_windowsTickSteps, 0);
    ResetPwRing(&g_audioPacketRing);
    ResetPwRing(&g_audioPcmRing);
    ResetAudioGap();
    InterlockedExchange(&g_audioPlayRun, 0);
    LogFileTest::TearDown();
  }

  // The tick count the client reads moves only by whole steps (several at once when the
  // thread was held up meanwhile).
  static void ExpectWindowsSteps() {
    DWORD last = SystemTickMs();
    int moves = 0;
    for (double end = NowMs() + 4 * kStepMs; NowMs() < end;) {
      DWORD tick = SystemTickMs();
      if (tick != last) {
        moves++;
        EXPECT_GE(tick - last, 15u) << "moved by " << tick - last;
        last = tick;
      }
    }
    EXPECT_GE(moves, 1);
  }
};

TEST_F(AudioClockTest, AQuarterWaitsOutItsTimeWhereverTheTickStepBegins) {
  // The client counts whole milliseconds of the counter: a wait begun late in one ends as
  // early as a millisecond short of its length.
  const double kLeastWaitMs = AUDIO_QUARTER_MS - 1;
  const double kLeastAskMs = AUDIO_QUARTER_MS - AUDIO_CONCEAL_LEAD_MS - 1;
  std::vector<uint8_t> quarter(AUDIO_QUARTER_BYTES);
  for (const PhaseRow& row : kPhases) {
    SCOPED_TRACE(row.what);
    for (int run = 0; run < kRunsPerPhase; run++) {
      ResetPwRing(&g_audioPcmRing);
      ResetEvent(g_audioPcmEvent);
      ResetEvent(g_audioPcmShortEvent);
      std::future<double> asked = std::async(std::launch::async, [] {
        return WaitForSingleObject(g_audioPcmShortEvent, 5000) == WAIT_OBJECT_0 ? NowMs() : -1.0;
      });
      BacklogWatch backlog = {0, 0};
      double phase = StartAtWindowsTickPhase(row.phaseMs);
      double start = NowMs();
      QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), AUDIO_QUARTER_MS, &backlog);
      double waited = NowMs() - start;
      double askedAt = asked.get();
      double askedAfter = askedAt - start;
      printf("  step %5.2f ms old: given up after %6.2f ms (at least %.0f), concealment asked "
             "after %6.2f ms (at least %.0f)\n",
             phase, waited, kLeastWaitMs, askedAfter, kLeastAskMs);
      EXPECT_EQ(fill.frames, 0);
      EXPECT_GE(waited, kLeastWaitMs) << "the quarter was given up before its wait had passed";
      ASSERT_GE(askedAt, 0) << "concealment was never asked for";
      EXPECT_GE(askedAfter, kLeastAskMs) << "concealment was asked for before the lead";
    }
  }
}

// One packet, then the next 5 ms late (10 ms after it), while the playback, whose quarter began
// as the first came, says 7 ms in that it runs short.
TEST_F(AudioClockTest, APacketFiveMsLateFindsNoConcealedFrameInFrontOfIt) {
  struct Seen {
    uint32_t tag;
    double at;
  };
  std::mutex seenLock;
  std::vector<Seen> seen;
  std::atomic<bool> watching{true};
  // The playback's side of the PCM ring: every frame taken as soon as it is published.
  std::thread watcher([&] {
    while (watching) {
      WaitForSingleObject(g_audioPcmEvent, 20);
      while (PwRingSlot* frame = GetPwRingBuffer(&g_audioPcmRing)) {
        double at = NowMs();
        {
          std::lock_guard<std::mutex> hold(seenLock);
          seen.push_back({frame->tag, at});
        }
        ReleasePwRingBuffer(&g_audioPcmRing);
      }
    }
  });
  auto seenAt = [&](uint32_t tag) {
    std::lock_guard<std::mutex> hold(seenLock);
    for (const Seen& frame : seen) {
      if (frame.tag == tag) return frame.at;
    }
    return -1.0;
  };

  g_audioThreadSeams.createThread = StartNoPlayback;
  InterlockedExchange(&g_audioDecodeRun, 1);
  std::future<DWORD> thread = std::async(std::launch::async, [] { return AudioDecodeProc(nullptr); });

  const std::vector<uint8_t>& packet = FixturePacket();
  auto put = [&](uint32_t tag) {
    ASSERT_EQ(0, PutPwRingBuffer(&g_audioPacketRing, packet.data(), static_cast<int>(packet.size()),
                                 tag));
    SignalAudioEvent(g_audioPacketEvent);
  };
  // A concealed frame seen this soon after the packet before it was made less than AUDIO_GAP_MS
  // after that packet was decoded: the decode thread read the packet's time no sooner than the
  // packet was put, and the concealment's no later than the frame was seen, both in whole
  // milliseconds of the counter.
  const double kSoonestConcealMs = AUDIO_GAP_MS - 1;
  const double kAskMs = AUDIO_QUARTER_MS - AUDIO_CONCEAL_LEAD_MS;
  const double kLateMs = 10;
  uint32_t tag = 1;
  int concealedLater = 0;
  for (const PhaseRow& row : kPhases) {
    SCOPED_TRACE(row.what);
    for (int run = 0; run < kRunsPerPhase; run++, tag += 2) {
      double phase = StartAtWindowsTickPhase(row.phaseMs);
      double putAt = NowMs();
      put(tag);
      SleepUntil(putAt + kAskMs);
      double askedAt = NowMs();
      SignalAudioEvent(g_audioPcmShortEvent);
      SleepUntil(putAt + kLateMs);
      double lateAt = NowMs();
      put(tag + 1);
      for (double end = NowMs() + 5000; seenAt(tag + 1) < 0 && NowMs() < end;) Sleep(1);
      ASSERT_GE(seenAt(tag + 1), 0) << "the late packet was never decoded";

      const double decodedAfter = seenAt(tag) - putAt;
      std::vector<double> concealed;
      {
        std::lock_guard<std::mutex> hold(seenLock);
        for (const Seen& frame : seen) {
          if (frame.tag == 0) concealed.push_back(frame.at - putAt);
        }
        seen.clear();
      }
      std::string times;
      int early = 0;
      for (double at : concealed) {
        times += " " + std::to_string(at).substr(0, 5);
        if (at <= kSoonestConcealMs) {
          early++;
        } else {
          concealedLater++;
        }
      }
      printf("  step %5.2f ms old at the packet: decoded by %5.2f, short asked at %5.2f, late "
             "packet put at %5.2f ms; concealed frames at:%s\n",
             phase, decodedAfter, askedAt - putAt, lateAt - putAt,
             times.empty() ? " none" : times.c_str());
      EXPECT_EQ(early, 0) << "concealed within " << kSoonestConcealMs
                          << " ms of the packet before, in front of a packet merely late";
    }
  }
  printf("  frames concealed after the gap had lasted (a thread held up): %d\n", concealedLater);

  InterlockedExchange(&g_audioDecodeRun, 0);
  SignalAudioEvent(g_audioPacketEvent);
  ASSERT_EQ(thread.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(thread.get(), 0u);
  watching = false;
  watcher.join();
  g_audioThreadSeams.createThread = CreateThread;
  HANDLE playback = g_audioPlayThread;
  g_audioPlayThread = nullptr;
  if (playback != nullptr) {
    EXPECT_EQ(WaitForSingleObject(playback, 5000), WAIT_OBJECT_0);
    CloseHandle(playback);
  }
  InterlockedExchange(&g_audioPlayRun, 1);
}

}  // namespace
