// The decode step and the quarter fill: packets of the fixture become 960-byte frames, a loss
// marker one concealed frame, a packet too long for a frame nothing; a full PCM ring drops
// packets; a gap is bridged while it lasts, when the playback runs short, and given up after
// 150 ms; the thread's set-up failures show their boxes; a quarter takes two frames and pads
// what is missing with silence; a burst after a gap is played out, and only a standing
// backlog or a pile above the ceiling is dropped.
#include <gtest/gtest.h>

#include <windows.h>

#include <opus/opus.h>
#include <string.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "audio_decode.h"
#include "audio_format.h"
#include "audio_playback.h"
#include "audio_quarter.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "box_watcher.h"
#include "log_file.h"
#include "log_fixture.h"
#include "no_playback.h"
#include "opus_packets.h"
#include "precise_clock.h"
#include "test_folder.h"

namespace {

const OpusPackets& FixturePackets() {
  static OpusPackets packets;
  if (packets.empty()) {
    std::string error;
    LoadOpusPackets(JoinPath(Widen(FIXTURE_DIR), L"tone_opus.raw"), &packets, &error);
  }
  return packets;
}

// A stereo Opus packet of 10 ms (480 samples per channel): longer than a frame of the client.
std::vector<uint8_t> TenMillisecondPacket() {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(AUDIO_SAMPLE_RATE, 2, OPUS_APPLICATION_AUDIO, &error);
  std::vector<opus_int16> pcm(480 * 2, 1000);
  std::vector<uint8_t> packet(1000);
  int length = opus_encode(encoder, pcm.data(), 480, packet.data(), 1000);
  opus_encoder_destroy(encoder);
  packet.resize(length > 0 ? length : 0);
  return packet;
}

bool Silent(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

class AudioDecodeTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_FALSE(FixturePackets().empty()) << "fixture tone_opus.raw not found in " FIXTURE_DIR;
    ASSERT_EQ(0, AudioOpusDecoderInit());
    PrepareAudioRings();
    ResetAudioGap();
    InterlockedExchange(&g_audioPlayRun, 1);
    ASSERT_EQ(InitLogFile(), 1);
  }
  void TearDown() override {
    ResetPwRing(&g_audioPacketRing);
    ResetPwRing(&g_audioPcmRing);
    ResetAudioGap();
    InterlockedExchange(&g_audioPlayRun, 0);
    LogFileTest::TearDown();
  }

  static void Put(size_t packet, uint32_t tag) {
    const std::vector<uint8_t>& bytes = FixturePackets()[packet];
    ASSERT_EQ(0, PutPwRingBuffer(&g_audioPacketRing, bytes.data(), static_cast<int>(bytes.size()), tag));
  }
  static void PutMarker(uint32_t tag) {
    ASSERT_EQ(0, PutPwRingBuffer(&g_audioPacketRing, nullptr, 0, tag));
  }
  // Frames in the PCM ring, taken out.
  static std::vector<PwRingSlot> TakeFrames() {
    std::vector<PwRingSlot> frames;
    while (PwRingSlot* slot = GetPwRingBuffer(&g_audioPcmRing)) {
      frames.push_back(*slot);
      ReleasePwRingBuffer(&g_audioPcmRing);
    }
    return frames;
  }
};

TEST_F(AudioDecodeTest, EachPacketOneFrameAndEachLossMarkerOneConcealedFrame) {
  const DWORD now = 100000;
  for (uint32_t p = 0; p < 20; p++) Put(p, 500 + p);
  PutMarker(530);  // however many were lost before 530: one frame
  Put(30, 530);
  for (int i = 0; i < 22; i++) EXPECT_EQ(DecodeOneAudioPacket(now), AUDIO_DECODE_DONE) << i;
  EXPECT_EQ(DecodeOneAudioPacket(now), AUDIO_DECODE_NOTHING);

  std::vector<PwRingSlot> frames = TakeFrames();
  ASSERT_EQ(frames.size(), 22u);
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_EQ(frames[i].length, static_cast<uint32_t>(AUDIO_FRAME_BYTES)) << i;
  }
  EXPECT_EQ(frames[0].tag, 500u);
  EXPECT_EQ(frames[20].tag, 530u) << "the concealed frame";
  // The tone goes on through the concealed frame.
  EXPECT_FALSE(Silent(frames[15].data, AUDIO_FRAME_BYTES));
  EXPECT_FALSE(Silent(frames[20].data, AUDIO_FRAME_BYTES));
}

TEST_F(AudioDecodeTest, APacketLongerThanAFrameIsLoggedAndSkipped) {
  std::vector<uint8_t> longPacket = TenMillisecondPacket();
  ASSERT_FALSE(longPacket.empty());
  ASSERT_EQ(0, PutPwRingBuffer(&g_audioPacketRing, longPacket.data(),
                               static_cast<int>(longPacket.size()), 1));
  Put(1, 2);
  EXPECT_EQ(DecodeOneAudioPacket(1000), AUDIO_DECODE_FAILED);
  EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), 0);
  EXPECT_EQ(DecodeOneAudioPacket(1000), AUDIO_DECODE_DONE) << "the next packet still decodes";
  EXPECT_EQ(GetPwRingCount(&g_audioPacketRing), 0);
  EXPECT_NE(CurrentLogContents().find("failed to decode an audio frame\xA3\xA1\r\n"),
            std::string::npos);
}

TEST_F(AudioDecodeTest, AFullPcmRingDropsEachPacket) {
  for (int i = 0; i < PW_RING_SLOTS - 1; i++) {
    ASSERT_EQ(0, PutPwRingBuffer(&g_audioPcmRing, nullptr, 0, 0));
  }
  for (uint32_t p = 0; p < 3; p++) Put(p, p);
  for (int i = 0; i < 3; i++) EXPECT_EQ(DecodeOneAudioPacket(1000), AUDIO_DECODE_DROPPED);
  EXPECT_EQ(GetPwRingCount(&g_audioPacketRing), 0);
  EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), 999);
}

TEST_F(AudioDecodeTest, AGapIsBridgedWhileItLastsThenGivenUp) {
  struct Step {
    const char* what;
    DWORD at;            // ms after the last packet
    int pcmWaiting;      // frames left in the PCM ring before the step
    bool concealed;
  };
  // Before any packet nothing is concealed.
  EXPECT_FALSE(ConcealGapFrame(5000));

  const DWORD t0 = 10000;
  Put(0, 1);
  ASSERT_EQ(DecodeOneAudioPacket(t0), AUDIO_DECODE_DONE);
  TakeFrames();
  const Step steps[] = {
      {"jitter, not yet a gap", AUDIO_GAP_MS - 1, 0, false},
      {"a gap, the playback short", AUDIO_GAP_MS, 0, true},
      {"a quarter's frames still wait", AUDIO_GAP_MS + 5, AUDIO_FRAMES_PER_QUARTER, false},
      {"one frame waits", AUDIO_GAP_MS + 5, 1, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    TakeFrames();
    for (int i = 0; i < step.pcmWaiting; i++) PutPwRingBuffer(&g_audioPcmRing, nullptr, 0, 0);
    EXPECT_EQ(ConcealGapFrame(t0 + step.at), step.concealed);
  }
  // Up to AUDIO_MOST_CONCEALED_FRAMES in all, then the stream counts as ended.
  int concealed = 2;
  for (int i = 0; i < 100; i++) {
    TakeFrames();
    concealed += ConcealGapFrame(t0 + 100 + i) ? 1 : 0;
  }
  EXPECT_EQ(concealed, AUDIO_MOST_CONCEALED_FRAMES);
  EXPECT_NE(CurrentLogContents().find("AudioDecodeProc: no packets after 30 concealed frames"),
            std::string::npos);

  // Packets come again: the marker before the first finds its gap concealed as far as it
  // went, and the packet starts the stream again.
  PutMarker(40);
  Put(1, 40);
  EXPECT_EQ(DecodeOneAudioPacket(t0 + 500), AUDIO_DECODE_CONCEALED);
  EXPECT_EQ(DecodeOneAudioPacket(t0 + 500), AUDIO_DECODE_DONE);
  EXPECT_EQ(TakeFrames().size(), 1u);
  // A gap bridged while it lasted: its marker adds nothing more. A gap of a frame or two
  // (jitter) is not logged, a longer one is.
  for (int frames : {2, 4}) {
    SCOPED_TRACE(frames);
    for (int f = 0; f < frames; f++) {
      TakeFrames();
      EXPECT_TRUE(ConcealGapFrame(t0 + 500 + AUDIO_GAP_MS + 5 * f));
    }
    PutMarker(50);
    Put(2, 50);
    EXPECT_EQ(DecodeOneAudioPacket(t0 + 600), AUDIO_DECODE_CONCEALED);
    EXPECT_EQ(DecodeOneAudioPacket(t0 + 500), AUDIO_DECODE_DONE);
    EXPECT_EQ(TakeFrames().size(), 2u);
  }
  EXPECT_EQ(CurrentLogContents().find("AudioDecodeProc: 2 frames concealed over a gap"),
            std::string::npos);
  EXPECT_NE(CurrentLogContents().find("AudioDecodeProc: 4 frames concealed over a gap"),
            std::string::npos);
}

// --- The thread's set-up.

struct DecoderAsked {
  opus_int32 rate;
  int channels, streams, coupledStreams;
  std::vector<unsigned char> mapping;
};
DecoderAsked g_decoderAsked;

OpusMSDecoder* RefuseDecoder(opus_int32 rate, int channels, int streams, int coupledStreams,
                             const unsigned char* mapping, int* error) {
  g_decoderAsked = {rate, channels, streams, coupledStreams,
                    std::vector<unsigned char>(mapping, mapping + channels)};
  *error = OPUS_ALLOC_FAIL;
  return nullptr;
}

LONG g_playThreadsAsked;

HANDLE WINAPI RefusePlayThread(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                               LPTHREAD_START_ROUTINE procedure, LPVOID parameter, DWORD flags,
                               LPDWORD threadId) {
  if (procedure == AudioPlayProc) {
    InterlockedIncrement(&g_playThreadsAsked);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateThread(security, stackBytes, procedure, parameter, flags, threadId);
}

// Either failure ends the decode thread alone, after its own system-modal box; the stream and
// the rest of the client go on without sound.
TEST_F(AudioDecodeTest, ASetUpFailureShowsItsBoxAndEndsTheThread) {
  struct Case {
    const char* what;
    bool refuseDecoder;  // else the playback thread is refused
    const char* box;
    const char* logged;
  } cases[] = {
      {"no decoder", true, u8"音频解码器初始化失败！", "AudioOpusDecoderInit failed \r\n"},
      {"no playback thread", false, u8"音频播放器创建失败！",
       "g_audioPlayThread create failed \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The decoder is made once per process; this row must find none.
    if (c.refuseDecoder && g_opusDecoder != nullptr) {
      opus_multistream_decoder_destroy(g_opusDecoder);
      g_opusDecoder = nullptr;
    }
    g_decoderAsked = {};
    g_playThreadsAsked = 0;
    g_audioDecodeSeams.createDecoder =
        c.refuseDecoder ? RefuseDecoder : opus_multistream_decoder_create;
    g_audioThreadSeams.createThread = RefusePlayThread;
    InterlockedExchange(&g_audioDecodeRun, 0);  // past the set-up the loop would end at once
    InterlockedExchange(&g_audioPlayRun, 0);
    const std::string logBefore = CurrentLogContents();
    DWORD result;
    std::vector<BoxRecord> seen;
    {
      BoxWatcher boxes(GetCurrentProcessId());
      result = AudioDecodeProc(nullptr);
      seen = boxes.Boxes();
    }
    g_audioDecodeSeams.createDecoder = opus_multistream_decoder_create;
    g_audioThreadSeams.createThread = CreateThread;

    EXPECT_EQ(result, static_cast<DWORD>(-1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].CaptionUtf8(), u8"错误");
    EXPECT_EQ(seen[0].TextUtf8(), c.box);
    EXPECT_EQ(seen[0].owner, nullptr);
    EXPECT_TRUE(seen[0].topmost) << "system-modal";
    ASSERT_EQ(seen[0].buttons.size(), 1u);
    EXPECT_EQ(seen[0].buttons[0].id, IDOK);
    std::string log = CurrentLogContents().substr(logBefore.size());
    size_t failed = log.find(c.logged);
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_NE(log.find("AudioDecodeProc exit(-1) \r\n", failed), std::string::npos) << log;
    EXPECT_EQ(g_playThreadsAsked, c.refuseDecoder ? 0 : 1);
    EXPECT_EQ(g_audioPlayRun, 0) << "a refused thread leaves no run flag set";
    EXPECT_EQ(g_audioPlayThread, nullptr);
    if (c.refuseDecoder) {
      EXPECT_EQ(g_opusDecoder, nullptr);
      EXPECT_EQ(g_decoderAsked.rate, 48000);
      EXPECT_EQ(g_decoderAsked.channels, 2);
      EXPECT_EQ(g_decoderAsked.streams, 1);
      EXPECT_EQ(g_decoderAsked.coupledStreams, 1);
      EXPECT_EQ(g_decoderAsked.mapping, (std::vector<unsigned char>{0, 1}));
    }
    ASSERT_EQ(0, AudioOpusDecoderInit());
  }
}

bool WaitForPcmFrames(int count, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (GetPwRingCount(&g_audioPcmRing) < count) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(1);
  }
  return true;
}

// The decode thread conceals over a gap when the playback says it runs short, not before: a
// packet merely late would otherwise find a concealed frame played in its place and itself
// one frame of delay too many.
TEST_F(AudioDecodeTest, TheThreadConcealsWhenThePlaybackRunsShortNotBefore) {
  g_audioThreadSeams.createThread = StartNoPlayback;
  ResetEvent(g_audioPcmShortEvent);
  InterlockedExchange(&g_audioDecodeRun, 1);
  std::future<DWORD> thread = std::async(std::launch::async, [] { return AudioDecodeProc(nullptr); });
  Put(0, 7);
  Put(1, 8);
  SignalAudioEvent(g_audioPacketEvent);
  ASSERT_TRUE(WaitForPcmFrames(2, 5000));
  ASSERT_EQ(TakeFrames().size(), 2u);

  Sleep(5 * AUDIO_GAP_MS);
  EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), 0) << "concealed while nothing was short";
  SignalAudioEvent(g_audioPcmShortEvent);
  EXPECT_TRUE(WaitForPcmFrames(AUDIO_FRAMES_PER_QUARTER, 5000));
  Sleep(5 * AUDIO_GAP_MS);
  std::vector<PwRingSlot> frames = TakeFrames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(AUDIO_FRAMES_PER_QUARTER)) << "one quarter's";
  for (const PwRingSlot& frame : frames) {
    EXPECT_EQ(frame.tag, 0u);
    EXPECT_EQ(frame.length, static_cast<uint32_t>(AUDIO_FRAME_BYTES));
  }

  InterlockedExchange(&g_audioDecodeRun, 0);
  SignalAudioEvent(g_audioPacketEvent);
  ASSERT_EQ(thread.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(thread.get(), 0u);
  g_audioThreadSeams.createThread = CreateThread;
  HANDLE playback = g_audioPlayThread;
  g_audioPlayThread = nullptr;
  ASSERT_NE(playback, nullptr);
  EXPECT_EQ(WaitForSingleObject(playback, 5000), WAIT_OBJECT_0);
  CloseHandle(playback);
  InterlockedExchange(&g_audioPlayRun, 1);
}

// --- Quarters.

void PutFrame(uint8_t value, uint32_t tag, size_t length = AUDIO_FRAME_BYTES) {
  std::vector<uint8_t> bytes(length, value);
  ASSERT_EQ(0, PutPwRingBuffer(&g_audioPcmRing, bytes.data(), static_cast<int>(length), tag));
}

TEST_F(AudioDecodeTest, AQuarterTakesTwoFramesAndPadsWhatIsMissingWithSilence) {
  // Long enough that a quarter which waits when it need not stands far above anything Wine
  // holds the test's thread up for; one that waits cannot end sooner.
  const DWORD kWaitMs = 400;
  struct Case {
    const char* name;
    int frames;
    size_t frameBytes;
    bool waits;  // waits out the quarter's time for a second frame, and asks for concealment
  } cases[] = {
      {"two frames fill it exactly", 2, AUDIO_QUARTER_BYTES, false},
      {"three frames: the third waits for the next quarter", 3, AUDIO_QUARTER_BYTES, false},
      {"one frame, then silence", 1, AUDIO_FRAME_BYTES, true},
      {"nothing: a silent quarter, not the stale bytes", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPwRing(&g_audioPcmRing);
    for (int f = 0; f < c.frames; f++) PutFrame(static_cast<uint8_t>(0x10 + f), 100 + f);
    std::vector<uint8_t> quarter(AUDIO_QUARTER_BYTES, 0xEE);
    BacklogWatch backlog = {0, 0};
    ResetEvent(g_audioPcmShortEvent);
    DWORD started = PreciseMs();
    QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), kWaitMs, &backlog);
    DWORD waited = PreciseMs() - started;
    EXPECT_EQ(WaitForSingleObject(g_audioPcmShortEvent, 0) == WAIT_OBJECT_0, c.waits);
    EXPECT_EQ(fill.frameBytes, c.frameBytes);
    EXPECT_EQ(fill.frames, c.frames > 2 ? 2 : c.frames);
    if (c.waits) {
      EXPECT_GE(waited, kWaitMs - 2) << "given up before its wait";
    } else {
      EXPECT_LT(waited, kWaitMs / 2) << "waited with its frames there";
    }
    for (size_t i = 0; i < AUDIO_QUARTER_BYTES; i++) {
      uint8_t expected = i < fill.frameBytes ? static_cast<uint8_t>(0x10 + i / AUDIO_FRAME_BYTES) : 0;
      ASSERT_EQ(quarter[i], expected) << "byte " << i;
    }
    for (int f = 0; f < fill.frames; f++) EXPECT_EQ(fill.tags[f], 100u + f);
    EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), c.frames > 2 ? c.frames - 2 : 0);
  }
}

// A frame merely late, not yet due, is waited for: no concealment is asked for it.
TEST_F(AudioDecodeTest, AQuarterAsksForConcealmentOnlyNearTheEndOfItsWait) {
  PutFrame(0x11, 1);
  ResetEvent(g_audioPcmShortEvent);
  std::future<void> late = std::async(std::launch::async, [] {
    Sleep(20);
    PutFrame(0x12, 2);
    SignalAudioEvent(g_audioPcmEvent);
  });
  std::vector<uint8_t> quarter(AUDIO_QUARTER_BYTES);
  BacklogWatch backlog = {0, 0};
  QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 1000, &backlog);
  late.get();
  EXPECT_EQ(fill.frames, 2);
  EXPECT_EQ(WaitForSingleObject(g_audioPcmShortEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(AudioDecodeTest, AFrameThatWouldNotFitStaysForTheNextQuarter) {
  PutFrame(0x21, 1, AUDIO_FRAME_BYTES);
  PutFrame(0x22, 2, PW_RING_SLOT_BYTES);  // 1024 bytes: behind 960 there is room for 960 only
  std::vector<uint8_t> quarter(AUDIO_QUARTER_BYTES);
  BacklogWatch backlog = {0, 0};
  QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 5, &backlog);
  EXPECT_EQ(fill.frames, 1);
  EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), 1);
}

TEST_F(AudioDecodeTest, AStandingBacklogAndAPileAboveTheCeilingAreDropped) {
  std::vector<uint8_t> quarter(AUDIO_QUARTER_BYTES);
  BacklogWatch backlog = {0, 0};
  // Every quarter finds the two frames it takes plus a standing extra (a device slower than
  // the host); the watch drops the extra once per AUDIO_BACKLOG_QUARTERS.
  const int kStanding = AUDIO_STANDING_FRAMES_MAX + 1 - AUDIO_FRAMES_PER_QUARTER;
  for (int f = 0; f < kStanding; f++) PutFrame(1, 0);
  int dropped = 0;
  for (int q = 0; q < AUDIO_BACKLOG_QUARTERS; q++) {
    PutFrame(2, 0);
    PutFrame(3, 0);
    QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 5, &backlog);
    EXPECT_EQ(fill.frames, 2);
    dropped += fill.lateDropped;
    if (q + 1 < AUDIO_BACKLOG_QUARTERS) {
      ASSERT_EQ(dropped, 0) << "dropped at quarter " << q;
    }
  }
  EXPECT_EQ(dropped, kStanding);
  EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), 0);

  // More than the ceiling (the device opened late): at once, down to one quarter's frames,
  // the newest. As many as the ceiling are kept. Every fifth frame was concealed over a gap
  // (tag 0); those dropped are counted apart from the packets' frames.
  for (int waiting : {AUDIO_WAITING_FRAMES_CEILING + 1, PW_RING_SLOTS - 1,
                      static_cast<int>(AUDIO_WAITING_FRAMES_CEILING)}) {
    SCOPED_TRACE(waiting);
    ResetPwRing(&g_audioPcmRing);
    backlog = {0, 0};
    for (int f = 0; f < waiting; f++) PutFrame(5, f % 5 == 0 ? 0 : static_cast<uint32_t>(f));
    QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 5, &backlog);
    EXPECT_EQ(fill.frames, 2);
    if (waiting > AUDIO_WAITING_FRAMES_CEILING) {
      EXPECT_EQ(fill.lateDropped, waiting - AUDIO_FRAMES_PER_QUARTER);
      EXPECT_EQ(fill.concealedDropped, (waiting - AUDIO_FRAMES_PER_QUARTER + 4) / 5);
      EXPECT_EQ(fill.tags[0], static_cast<uint32_t>(waiting - 2)) << "the newest";
    } else {
      EXPECT_EQ(fill.lateDropped, 0);
      EXPECT_EQ(fill.concealedDropped, 0);
      EXPECT_EQ(fill.tags[0], 0u);
    }
  }
}

// The stream as the decode thread and the playback meet it, in simulated milliseconds: one
// packet every 5 ms, those the host sends during the gap held back and delivered together as
// it ends (the burst); the decode thread's step each millisecond; a quarter due every 10 ms,
// filled once two frames wait or its wait is over, and concealment when it is still short
// AUDIO_CONCEAL_LEAD_MS before that, as the playback asks for it.
struct BurstRun {
  std::vector<uint32_t> played;  // tags of the frames played from packets, in order
  int quarters = 0;
  int dropped = 0;
  int droppedWhilePlayingTheBurst = 0;  // up to the fill that played the burst's last packet
  int quartersShort = 0;                // padded or silent
  int waitingAtTheEnd = 0;
};

BurstRun PlayBurst(int gapFrom, int gapMs, int quarters) {
  const int kPacketMs = 5;
  const uint32_t kFirstTag = 1000;
  ResetPwRing(&g_audioPacketRing);
  ResetPwRing(&g_audioPcmRing);
  ResetAudioGap();
  BurstRun run;
  BacklogWatch backlog = {0, 0};
  std::vector<uint8_t> quarter(AUDIO_QUARTER_BYTES);
  const uint32_t lastHeld = kFirstTag + (gapFrom + gapMs - 1) / kPacketMs;
  bool burstPlayed = false;
  int dueAt = -1;  // the quarter due, waiting since then
  const int endMs = AUDIO_QUARTER_MS * quarters;
  for (int now = 0; now < endMs; now++) {
    // Virtual tick counts far from 0, where the decoder's "no packet yet" would sit.
    const DWORD tick = 100000 + now;
    int sentAt = now;
    if (now >= gapFrom && now < gapFrom + gapMs) sentAt = -1;  // held
    if (now == gapFrom + gapMs) sentAt = gapFrom;               // the held ones, then this
    for (int at = sentAt; at >= 0 && at <= now; at++) {
      if (at % kPacketMs != 0) continue;
      uint32_t packet = static_cast<uint32_t>(at / kPacketMs);
      const std::vector<uint8_t>& bytes = FixturePackets()[packet % FixturePackets().size()];
      PutPwRingBuffer(&g_audioPacketRing, bytes.data(), static_cast<int>(bytes.size()),
                      kFirstTag + packet);
    }
    while (DecodeOneAudioPacket(tick) != AUDIO_DECODE_NOTHING) {
    }
    if (now % AUDIO_QUARTER_MS == 7) dueAt = now;
    if (dueAt < 0) continue;
    const int waited = now - dueAt;
    if (GetPwRingCount(&g_audioPcmRing) < AUDIO_FRAMES_PER_QUARTER && waited < AUDIO_QUARTER_MS) {
      if (waited < AUDIO_QUARTER_MS - AUDIO_CONCEAL_LEAD_MS) continue;
      while (GetPwRingCount(&g_audioPacketRing) < 1 && ConcealGapFrame(tick)) {
      }
      if (GetPwRingCount(&g_audioPcmRing) < AUDIO_FRAMES_PER_QUARTER) continue;
    }
    dueAt = -1;
    QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 0, &backlog);
    run.quarters++;
    run.dropped += fill.lateDropped;
    if (!burstPlayed) run.droppedWhilePlayingTheBurst += fill.lateDropped;
    run.quartersShort += fill.frameBytes < AUDIO_QUARTER_BYTES;
    for (int f = 0; f < fill.frames; f++) {
      if (fill.tags[f] == 0) continue;  // concealed
      run.played.push_back(fill.tags[f]);
      burstPlayed = burstPlayed || fill.tags[f] >= lastHeld;
    }
  }
  run.waitingAtTheEnd = GetPwRingCount(&g_audioPcmRing);
  return run;
}

// Packets that come bunched after a short gap are played, every one, even though the gap was
// concealed meanwhile: the burst costs delay for a while, not sound. What of it still stands
// a watch later is dropped, so the delay comes back down.
TEST_F(AudioDecodeTest, ABurstAfterAGapIsPlayedOutAndOnlyWhatStandsIsDropped) {
  const int kGapFrom = 1003;
  const int kQuarters = 400;
  for (int gapMs : {15, 20, 40, 100, 150}) {
    SCOPED_TRACE("a gap of " + std::to_string(gapMs) + " ms");
    BurstRun run = PlayBurst(kGapFrom, gapMs, kQuarters);
    EXPECT_EQ(run.droppedWhilePlayingTheBurst, 0);
    const uint32_t firstHeld = 1000 + (kGapFrom + 4) / 5;
    const uint32_t lastHeld = 1000 + (kGapFrom + gapMs - 1) / 5;
    for (uint32_t tag = firstHeld; tag <= lastHeld; tag++) {
      EXPECT_TRUE(std::find(run.played.begin(), run.played.end(), tag) != run.played.end())
          << "packet " << tag << " of the burst was not played";
    }
    EXPECT_TRUE(std::is_sorted(run.played.begin(), run.played.end()));
    // The gap itself is bridged: no quarter short of frames after the stream started.
    EXPECT_LE(run.quartersShort, 1);
    // As much delay as before the gap, a watch or two after it.
    EXPECT_LE(run.waitingAtTheEnd, AUDIO_STANDING_FRAMES_MAX);
    EXPECT_LE(run.dropped, 2 * gapMs / 5 + AUDIO_STANDING_FRAMES_MAX);
  }
}

}  // namespace
