// The video stream end to end inside one process: a fake host on the loopback address sends
// the committed clips as RTP datagrams, and the recording decoder table must get every access
// unit back byte for byte, through the real socket, frame queue, depacketizer and decoder
// thread; impaired streams must lose only what they have to and recover at the next key frame.
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callbacks.h"
#include "decode_unit.h"
#include "depacketizer.h"
#include "live_allocations.h"
#include "media_recorder.h"
#include "media_stream_fixture.h"
#include "rtp_packet.h"
#include "video_packet.h"
#include "video_stream.h"

namespace {

const DWORD kWaitMs = 10000;

std::string Describe(const std::vector<uint32_t>& numbers) {
  std::string text;
  for (uint32_t n : numbers) text += std::to_string(n) + " ";
  return text;
}

// --- Whole clips.

struct ClipCase {
  const char* name;
  bool hevc;
  int capabilities;
};

class VideoClipTest : public MediaStreamTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(VideoClipTest, EveryAccessUnitArrivesWholeInOrderAndTyped) {
  const ClipCase& clipCase = GetParam();
  const std::vector<AccessUnit>& clip = clipCase.hevc ? HevcClip() : H264Clip();
  ASSERT_FALSE(clip.empty()) << "fixture not found in " << FIXTURE_DIR;
  StartVideo(clipCase.capabilities);
  if (clipCase.capabilities & CAPABILITY_DIRECT_SUBMIT) {
    EXPECT_EQ(nullptr, g_videoDecoderThread.handle) << "no decoder thread with direct submission";
  }

  uint16_t sequence = 40000;
  for (size_t i = 0; i < clip.size(); i++) {
    VideoLayout layout;
    layout.frameNumber = static_cast<uint32_t>(i + 1);
    layout.firstSequence = sequence;
    std::vector<Bytes> datagrams = VideoDatagrams(clip[i].bytes, layout);
    sequence = static_cast<uint16_t>(sequence + datagrams.size());
    ASSERT_TRUE(SendVideo(datagrams)) << "unit " << i;
  }
  ASSERT_TRUE(WaitForUnit(static_cast<uint32_t>(clip.size()), kWaitMs));

  std::vector<SubmittedUnit> units = SubmittedUnits();
  ASSERT_EQ(clip.size(), units.size()) << Describe(SubmittedFrameNumbers());
  for (size_t i = 0; i < clip.size(); i++) {
    const AccessUnit& expected = clip[i];
    const SubmittedUnit& unit = units[i];
    EXPECT_EQ(i + 1, unit.frameNumber);
    EXPECT_TRUE(expected.bytes == unit.joined) << "unit " << i << " differs";
    EXPECT_EQ(unit.joined.size(), unit.totalLength) << "unit " << i;
    EXPECT_EQ(expected.key ? 1u : 0u, unit.frameType) << "unit " << i;
    // A key unit begins with its parameter sets, one fragment each; everything else is
    // picture data.
    size_t parameterSets = 0;
    if (expected.key) {
      while (parameterSets < expected.nalTypes.size() &&
             ParameterSetBufferType(clipCase.hevc, expected.nalTypes[parameterSets]) != 0) {
        parameterSets++;
      }
      ASSERT_GE(unit.bufferTypes.size(), parameterSets);
    }
    for (size_t f = 0; f < unit.bufferTypes.size(); f++) {
      uint32_t type = f < parameterSets
                          ? ParameterSetBufferType(clipCase.hevc, expected.nalTypes[f])
                          : static_cast<uint32_t>(BUFFER_TYPE_PICDATA);
      EXPECT_EQ(type, unit.bufferTypes[f]) << "unit " << i << " fragment " << f;
    }
  }
  EXPECT_EQ(0, IdrRequests());
  EXPECT_EQ(0, DroppedFrames());
  EXPECT_EQ(0, g_videoCounters.malformed + g_videoCounters.rejected);
  EXPECT_EQ(videoSent_ * VIDEO_NETFLOW_BYTES_PER_DATAGRAM, NetflowBytes());
  EXPECT_TRUE(EndedReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Clips, VideoClipTest,
    ::testing::Values(ClipCase{"H264", false, 0}, ClipCase{"Hevc", true, 0},
                      ClipCase{"H264DirectSubmission", false, CAPABILITY_DIRECT_SUBMIT}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// --- Impairments. Small datagrams, so that every predicted frame spans several of them.

class VideoScript {
 public:
  explicit VideoScript(uint16_t firstSequence = 100, size_t datagramSize = 300)
      : nextSequence_(firstSequence), datagramSize_(datagramSize) {}

  // The datagrams of clip unit `unit` as frame `frameNumber`, on the next sequence numbers.
  std::vector<Bytes> Frame(int unit, uint32_t frameNumber) {
    VideoLayout layout;
    layout.frameNumber = frameNumber;
    layout.firstSequence = nextSequence_;
    layout.datagramSize = datagramSize_;
    std::vector<Bytes> datagrams = VideoDatagrams(H264Clip().at(unit).bytes, layout);
    nextSequence_ = static_cast<uint16_t>(nextSequence_ + datagrams.size());
    return datagrams;
  }
  // Clip units `firstUnit`... as frames `firstFrame`..., `count` of them, appended to `out`.
  void Frames(int firstUnit, uint32_t firstFrame, int count, std::vector<Bytes>* out) {
    for (int i = 0; i < count; i++) {
      std::vector<Bytes> frame = Frame(firstUnit + i, firstFrame + i);
      out->insert(out->end(), frame.begin(), frame.end());
    }
  }

 private:
  uint16_t nextSequence_;
  size_t datagramSize_;
};

void Append(std::vector<Bytes>* out, const std::vector<Bytes>& more) {
  out->insert(out->end(), more.begin(), more.end());
}

// Units 0 and 60 of the clip are key units; the others are predicted.
const int kKeyUnit = 60;

struct ImpairmentCase {
  const char* name;
  // Sends the impaired stream through the fixture; returns the frame number whose submission
  // ends the case (every earlier submission has happened by then: the units are taken in order).
  std::function<uint32_t(MediaStreamTest*, std::function<bool(const std::vector<Bytes>&)>)> run;
  std::vector<uint32_t> submitted;
  int idrRequests;
  int droppedFrames;  // -1: not checked
};

// Frames 1-6 clean, frame 7 impaired by `impair`, frames 8-10 predicted, the key unit as frame
// 11 and a predicted frame 12: frames 8 to 10 cannot be decoded and are dropped, one IDR frame
// is requested, and the picture comes back at 11.
ImpairmentCase LossCase(const char* name, std::function<void(std::vector<Bytes>*)> impair) {
  ImpairmentCase c;
  c.name = name;
  c.run = [impair](MediaStreamTest*, std::function<bool(const std::vector<Bytes>&)> send) {
    VideoScript script;
    std::vector<Bytes> out;
    script.Frames(0, 1, 6, &out);
    std::vector<Bytes> impaired = script.Frame(6, 7);
    impair(&impaired);
    Append(&out, impaired);
    script.Frames(7, 8, 3, &out);
    Append(&out, script.Frame(kKeyUnit, 11));
    Append(&out, script.Frame(kKeyUnit + 1, 12));
    EXPECT_TRUE(send(out));
    return 12u;
  };
  c.submitted = {1, 2, 3, 4, 5, 6, 11, 12};
  c.idrRequests = 1;
  c.droppedFrames = 3;
  return c;
}

// A clean run of `count` frames from `firstFrame` on sequence numbers from `firstSequence`.
ImpairmentCase CleanRun(const char* name, uint16_t firstSequence, uint32_t firstFrame,
                        int count, std::function<void(std::vector<Bytes>*)> reshape) {
  ImpairmentCase c;
  c.name = name;
  c.run = [=](MediaStreamTest*, std::function<bool(const std::vector<Bytes>&)> send) {
    VideoScript script(firstSequence);
    std::vector<Bytes> out;
    for (int i = 0; i < count; i++) {
      std::vector<Bytes> frame = script.Frame(i, firstFrame + i);
      if (reshape) reshape(&frame);
      Append(&out, frame);
    }
    EXPECT_TRUE(send(out));
    return firstFrame + count - 1;
  };
  for (int i = 0; i < count; i++) c.submitted.push_back(firstFrame + i);
  c.idrRequests = 0;
  c.droppedFrames = 0;
  return c;
}

std::vector<ImpairmentCase> ImpairmentCases() {
  std::vector<ImpairmentCase> cases;
  cases.push_back(LossCase("MiddlePacketLost", [](std::vector<Bytes>* frame) {
    ASSERT_GE(frame->size(), 3u);
    frame->erase(frame->begin() + frame->size() / 2);
  }));
  cases.push_back(LossCase("FirstPacketLost",
                           [](std::vector<Bytes>* frame) { frame->erase(frame->begin()); }));
  cases.push_back(LossCase("LastPacketLost", [](std::vector<Bytes>* frame) { frame->pop_back(); }));
  cases.push_back(LossCase("WholeFrameLost", [](std::vector<Bytes>* frame) { frame->clear(); }));

  cases.push_back(CleanRun("ReorderedWithinFrames", 100, 1, 10, [](std::vector<Bytes>* frame) {
    std::reverse(frame->begin(), frame->end());
  }));
  cases.push_back(CleanRun("EveryPacketTwice", 100, 1, 10, [](std::vector<Bytes>* frame) {
    std::vector<Bytes> doubled;
    for (const Bytes& d : *frame) {
      doubled.push_back(d);
      doubled.push_back(d);
    }
    *frame = doubled;
  }));
  cases.push_back(CleanRun("SequenceNumbersCross65535", 65520, 1, 12, nullptr));
  cases.push_back(CleanRun("FrameNumbersCross65535", 7, 65530, 12, nullptr));
  cases.push_back(CleanRun("FrameNumbersCross4294967295", 7, 0xFFFFFFFAu, 12, nullptr));

  // The first datagram of frame 8 overtakes the last one of frame 7: frame 7 is given up and its
  // straggler turned away, as if it had been lost.
  {
    ImpairmentCase c = LossCase("ReorderedAcrossFrames", nullptr);
    c.run = [](MediaStreamTest*, std::function<bool(const std::vector<Bytes>&)> send) {
      VideoScript script;
      std::vector<Bytes> out;
      script.Frames(0, 1, 6, &out);
      std::vector<Bytes> seventh = script.Frame(6, 7);
      std::vector<Bytes> eighth = script.Frame(7, 8);
      Bytes straggler = seventh.back();
      seventh.pop_back();
      Append(&out, seventh);
      out.push_back(eighth.front());
      out.push_back(straggler);
      out.insert(out.end(), eighth.begin() + 1, eighth.end());
      script.Frames(8, 9, 2, &out);
      Append(&out, script.Frame(kKeyUnit, 11));
      Append(&out, script.Frame(kKeyUnit + 1, 12));
      EXPECT_TRUE(send(out));
      return 12u;
    };
    cases.push_back(c);
  }

  // A completed frame sent again later: every one of its datagrams is turned away.
  {
    ImpairmentCase c = CleanRun("CompletedFrameRepeated", 100, 1, 6, nullptr);
    c.run = [](MediaStreamTest*, std::function<bool(const std::vector<Bytes>&)> send) {
      VideoScript script;
      std::vector<Bytes> out;
      script.Frames(0, 1, 3, &out);
      VideoScript again;  // the same numbers again
      std::vector<Bytes> repeated;
      again.Frames(0, 1, 3, &repeated);
      Append(&out, std::vector<Bytes>(repeated.end() - 4, repeated.end()));
      script.Frames(3, 4, 3, &out);
      EXPECT_TRUE(send(out));
      return 6u;
    };
    cases.push_back(c);
  }

  // The decoder refuses frame 4: an IDR frame is requested, what follows is dropped until the
  // key frame, which is sent only once the refusal has been seen.
  {
    ImpairmentCase c;
    c.name = "DecoderRefusesAFrame";
    c.run = [](MediaStreamTest*, std::function<bool(const std::vector<Bytes>&)> send) {
      RefuseUnit(4);
      VideoScript script;
      std::vector<Bytes> out;
      script.Frames(0, 1, 6, &out);
      EXPECT_TRUE(send(out));
      DWORD start = GetTickCount();
      while (CountLog("Requesting IDR frame on behalf of DR\n") == 0 &&
             GetTickCount() - start < kWaitMs) {
        Sleep(2);
      }
      out.clear();
      Append(&out, script.Frame(kKeyUnit, 7));
      Append(&out, script.Frame(kKeyUnit + 1, 8));
      EXPECT_TRUE(send(out));
      return 8u;
    };
    c.submitted = {1, 2, 3, 4, 7, 8};
    c.idrRequests = 1;
    c.droppedFrames = -1;  // frames 5 and 6 are dropped or flushed, depending on timing
    cases.push_back(c);
  }
  return cases;
}

void PrintTo(const ImpairmentCase& c, std::ostream* out) { *out << c.name; }

class VideoImpairmentTest : public MediaStreamTest,
                            public ::testing::WithParamInterface<ImpairmentCase> {};

TEST_P(VideoImpairmentTest, LosesOnlyWhatItMustAndRecoversAtTheNextKeyFrame) {
  ASSERT_FALSE(H264Clip().empty()) << "fixture not found in " << FIXTURE_DIR;
  const ImpairmentCase& c = GetParam();
  StartVideo();
  uint32_t last = c.run(this, [this](const std::vector<Bytes>& datagrams) {
    return SendVideo(datagrams);
  });
  ASSERT_TRUE(WaitForUnit(last, kWaitMs)) << "submitted: " << Describe(SubmittedFrameNumbers());
  ASSERT_TRUE(WaitVideoConsumed());

  EXPECT_EQ(Describe(c.submitted), Describe(SubmittedFrameNumbers()));
  for (const SubmittedUnit& unit : SubmittedUnits()) {
    EXPECT_FALSE(unit.joined.empty());
  }
  EXPECT_EQ(c.idrRequests, IdrRequests());
  if (c.droppedFrames >= 0) {
    EXPECT_EQ(c.droppedFrames, DroppedFrames());
  }
  EXPECT_EQ(0, g_videoCounters.malformed);
  EXPECT_TRUE(EndedReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Impairments, VideoImpairmentTest, ::testing::ValuesIn(ImpairmentCases()),
    [](const ::testing::TestParamInfo<ImpairmentCase>& info) {
      return std::string(info.param.name);
    });

// --- The decode-unit queue.

TEST_F(MediaStreamTest, BurstThatOverflowsTheDecodeUnitQueueIsFlushedWithOneIdrRequest) {
  ASSERT_FALSE(H264Clip().empty());
  StartVideo();
  VideoScript script;
  HoldNextSubmit();
  ASSERT_TRUE(SendVideo(script.Frame(0, 1)));
  ASSERT_TRUE(WaitUntilSubmitHeld(kWaitMs)) << "frame 1 never reached the decoder";

  // Frame 1 is in the decoder; frames 2 to 16 fill the queue's 15 places, 17 finds it full.
  std::vector<Bytes> burst;
  script.Frames(1, 2, 16, &burst);
  ASSERT_TRUE(SendVideo(burst, false));
  ASSERT_TRUE(WaitVideoConsumed());
  EXPECT_EQ(1, CountLog("Video decode unit queue overflow\n"));
  EXPECT_EQ(0, g_decodeUnitQueue.size) << "the queue is flushed, not trimmed";
  ReleaseSubmit();

  std::vector<Bytes> recovery;
  Append(&recovery, script.Frame(kKeyUnit, 18));
  Append(&recovery, script.Frame(kKeyUnit + 1, 19));
  ASSERT_TRUE(SendVideo(recovery));
  ASSERT_TRUE(WaitForUnit(19, kWaitMs));
  EXPECT_EQ("1 18 19 ", Describe(SubmittedFrameNumbers()));
  EXPECT_EQ(1, IdrRequests());
  EXPECT_EQ(1, CountLog("idrFrameRequired 3 \n"));
}

TEST_F(MediaStreamTest, UnitOfferedToAShutDownQueueIsFreed) {
  ASSERT_FALSE(H264Clip().empty());
  StartVideo();
  ShutdownDecodeUnitQueue();  // the decoder thread ends; nothing takes units any more
  VideoScript script;
  std::vector<Bytes> frames;
  script.Frames(0, 1, 3, &frames);
  ASSERT_TRUE(SendVideo(frames));
  ASSERT_TRUE(WaitVideoConsumed());
  EXPECT_TRUE(SubmittedUnits().empty());
  EXPECT_EQ(0, g_decodeUnitQueue.size);
  EXPECT_EQ(0, LiveBlocks(LIVE_DEPACKETIZER_BLOCK)) << "units offered after the shutdown leaked";
}

// --- Malformed and oversized datagrams.

TEST_F(MediaStreamTest, MalformedAndOversizedVideoDatagramsAreDroppedAndCounted) {
  ASSERT_FALSE(H264Clip().empty());
  StartVideo();
  std::vector<Bytes> bad;
  // Every length too short for the RTP and video headers, with a plain and an extended header.
  for (size_t length = 0; length < RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH; length++) {
    Bytes datagram(length, 0xFF);
    if (length > 0) datagram[0] = 0x80;
    if (length > 1) datagram[1] = 0xE6;
    bad.push_back(datagram);
  }
  for (size_t length = RTP_HEADER_LENGTH; length < RTP_EXTENDED_HEADER_LENGTH + VIDEO_HEADER_LENGTH;
       length++) {
    Bytes datagram(length, 0x00);
    datagram[0] = 0x80 | RTP_EXTENSION_BIT;
    datagram[1] = 0xE6;
    bad.push_back(datagram);
  }
  const long malformed = static_cast<long>(bad.size());
  // Longer than the receive buffer: the system drops them, the stream goes on.
  for (size_t length : {1025u, 1472u, 9000u}) bad.push_back(Bytes(length, 0x80));
  ASSERT_TRUE(SendVideo(bad));
  ASSERT_TRUE(WaitVideoConsumed());
  EXPECT_EQ(malformed, g_videoCounters.malformed);
  EXPECT_EQ(3, g_videoCounters.oversized);
  EXPECT_EQ(0, g_videoCounters.receiveErrors);

  // Frames whose payload is too short for what their flags announce: a complete frame with no
  // payload, and a start packet with flags 5 that lacks its 8 extra bytes.
  VideoScript script(500);
  std::vector<Bytes> odd;
  Bytes empty = script.Frame(0, 1).front();
  empty.resize(RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH);
  empty[RTP_HEADER_LENGTH + VIDEO_HEADER_OFFSET_FLAGS] = 6;
  odd.push_back(empty);
  std::vector<Bytes> shortStart = script.Frame(1, 2);
  shortStart.front().resize(RTP_HEADER_LENGTH + VIDEO_HEADER_LENGTH + 3);
  Append(&odd, shortStart);
  ASSERT_TRUE(SendVideo(odd));

  // The stream still works: the next key frame and its successor come through.
  std::vector<Bytes> good;
  script.Frames(0, 3, 2, &good);
  ASSERT_TRUE(SendVideo(good));
  ASSERT_TRUE(WaitForUnit(4, kWaitMs)) << Describe(SubmittedFrameNumbers());
  EXPECT_EQ("3 4 ", Describe(SubmittedFrameNumbers()));
  EXPECT_EQ(H264Clip()[0].bytes, SubmittedUnits()[0].joined);
  EXPECT_TRUE(EndedReports().empty());
  // Traffic is counted for every datagram the socket delivered, the malformed ones included.
  EXPECT_EQ((videoSent_ - 3) * VIDEO_NETFLOW_BYTES_PER_DATAGRAM, NetflowBytes());
}

}  // namespace
