// The decode step and the quarter fill: packets of the fixture become 960-byte frames, a loss
// marker one concealed frame, a packet too long for a frame nothing; a full PCM ring drops
// packets; a gap is bridged while it lasts and given up after 150 ms; a quarter takes two
// frames, pads what is missing with silence, and a standing or piled-up backlog is dropped.
#include <gtest/gtest.h>

#include <windows.h>

#include <opus/opus.h>
#include <string.h>

#include <string>
#include <vector>

#include "audio_decode.h"
#include "audio_format.h"
#include "audio_quarter.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "log_file.h"
#include "log_fixture.h"
#include "opus_packets.h"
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

// --- Quarters.

void PutFrame(uint8_t value, uint32_t tag, size_t length = AUDIO_FRAME_BYTES) {
  std::vector<uint8_t> bytes(length, value);
  ASSERT_EQ(0, PutPwRingBuffer(&g_audioPcmRing, bytes.data(), static_cast<int>(length), tag));
}

TEST_F(AudioDecodeTest, AQuarterTakesTwoFramesAndPadsWhatIsMissingWithSilence) {
  struct Case {
    const char* name;
    int frames;
    size_t frameBytes;
    bool waits;  // waits out the quarter's time for a second frame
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
    DWORD started = GetTickCount();
    QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 40, &backlog);
    DWORD waited = GetTickCount() - started;
    EXPECT_EQ(fill.frameBytes, c.frameBytes);
    EXPECT_EQ(fill.frames, c.frames > 2 ? 2 : c.frames);
    if (c.waits) {
      EXPECT_GE(waited, 35u);
    } else {
      EXPECT_LT(waited, 30u);
    }
    for (size_t i = 0; i < AUDIO_QUARTER_BYTES; i++) {
      uint8_t expected = i < fill.frameBytes ? static_cast<uint8_t>(0x10 + i / AUDIO_FRAME_BYTES) : 0;
      ASSERT_EQ(quarter[i], expected) << "byte " << i;
    }
    for (int f = 0; f < fill.frames; f++) EXPECT_EQ(fill.tags[f], 100u + f);
    EXPECT_EQ(GetPwRingCount(&g_audioPcmRing), c.frames > 2 ? c.frames - 2 : 0);
  }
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

TEST_F(AudioDecodeTest, AStandingBacklogAndAPileAreDropped) {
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

  // A backlog that comes and goes within the watch is kept.
  backlog = {0, 0};
  dropped = 0;
  for (int q = 0; q < AUDIO_BACKLOG_QUARTERS; q++) {
    int frames = q == 10 ? AUDIO_WAITING_FRAMES_LIMIT : 2;
    for (int f = 0; f < frames; f++) PutFrame(4, 0);
    QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 5, &backlog);
    dropped += fill.lateDropped;
  }
  EXPECT_EQ(dropped, 0);

  // A pile beyond AUDIO_WAITING_FRAMES_LIMIT goes at once, down to one quarter's frames.
  ResetPwRing(&g_audioPcmRing);
  backlog = {0, 0};
  for (int f = 0; f < AUDIO_WAITING_FRAMES_LIMIT + 5; f++) PutFrame(5, static_cast<uint32_t>(f));
  QuarterFill fill = FillQuarter(&g_audioPcmRing, quarter.data(), 5, &backlog);
  EXPECT_EQ(fill.lateDropped, AUDIO_WAITING_FRAMES_LIMIT + 5 - AUDIO_FRAMES_PER_QUARTER);
  EXPECT_EQ(fill.frames, 2);
  EXPECT_EQ(fill.tags[0], static_cast<uint32_t>(AUDIO_WAITING_FRAMES_LIMIT + 3)) << "the newest";
}

}  // namespace
