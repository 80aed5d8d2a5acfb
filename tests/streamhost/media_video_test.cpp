// The double's video stream as a client receives it: the clip's access units byte for byte,
// headers and numbering, loops across the 16-bit wrap, key-frame requests, pacing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "client_packets.h"
#include "media_fixture.h"

namespace {

using StreamHostVideoTest = StreamHostMediaTest;

// Fixture files are found beside the test program through FixturePath.
const wchar_t kH264[] = L"testpattern_h264.264";
const wchar_t kH264Index[] = L"testpattern_h264.index.txt";
const wchar_t kHevc[] = L"testpattern_hevc.265";
const wchar_t kHevcIndex[] = L"testpattern_hevc.index.txt";

// IDR request as the client sends it: type 0x0301, length 32, kind 0, frames 0 to 32.
const char kIdrRequest[] =
    "0103 00000020 00000000 0000000000000000 2000000000000000 00000000 00000000";

// Microsecond time of a record line; a missing or non-numeric field reads as 0.
uint64_t Us(const RecordLine& line) { return strtoull(line.Field("us").c_str(), nullptr, 10); }

// Receives until a datagram of frame `frame` or later arrived; all of them.
std::vector<Bytes> ReceiveThroughFrame(MediaClient* client, uint32_t frame, DWORD timeoutMs,
                                       std::vector<Bytes> datagrams = {}) {
  // Each Receive waits up to 1 s, so the loop ends after timeoutMs or the first silent second. It
  // stops only on flags bit 2, a frame's last datagram, so the frame that ends it is complete.
  // Datagrams passed in stay in front, which lets a later call extend an earlier run.
  DWORD start = GetTickCount();
  Bytes datagram;
  while (GetTickCount() - start < timeoutMs && client->Receive(&datagram, 1000)) {
    datagrams.push_back(datagram);
    RtpView view = ReadVideo(datagram);
    if (view.complete && view.frame >= frame && (view.flags & 2)) break;
  }
  return datagrams;
}

TEST_F(StreamHostVideoTest, SendsEveryAccessUnitOfTheClipFrameByFrame) {
  struct Case {
    const wchar_t* clip;
    const wchar_t* index;
    bool flags5;
  };
  const Case cases[] = {{kH264, kH264Index, false}, {kHevc, kHevcIndex, false},
                        {kH264, kH264Index, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip, c.clip + wcslen(c.clip)) + (c.flags5 ? " flags5" : ""));
    FixtureClip clip;
    ASSERT_NO_FATAL_FAILURE(LoadClip(c.clip, c.index, &clip));
    // 200 fps sends the 120-unit clip in about 0.6 s, and each frame's timestamp steps by 90000 /
    // 200 = 450.
    const uint32_t fps = 200;
    std::vector<std::wstring> args = {L"--video-clip", FixturePath(c.clip), L"--fps",
                                      std::to_wstring(fps)};
    if (c.flags5) args.push_back(L"--video-flags5");
    HostUnderTest host;
    ASSERT_NO_FATAL_FAILURE(StartHost(&host, args));
    MediaClient client;
    ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
    // The ping tells the host where to send, and the stream starts from it.
    ASSERT_TRUE(client.Ping(host.VideoPort()));
    // Without --loop the stream ends after the clip; the quiet after it ends the receiving.
    std::vector<Bytes> datagrams = client.ReceiveUntil(SIZE_MAX, 20000, 1500);

    // Frame numbers start at 1, so frame i + 1 must carry unit i byte for byte.
    VideoRun run;
    ASSERT_NO_FATAL_FAILURE(CheckVideoRun(datagrams, {90000 / fps, c.flags5}, &run));
    EXPECT_EQ(run.views.front().sequence, 0);
    ASSERT_EQ(run.frames.size(), clip.units.size());
    for (size_t i = 0; i < clip.units.size(); ++i) {
      ASSERT_EQ(run.frames[i], i + 1);
      ASSERT_TRUE(run.payloads[run.frames[i]] == clip.Unit(i)) << "frame " << run.frames[i];
    }

    std::vector<RecordLine> record = host.WaitForRecord(
        [](const std::vector<RecordLine>& r) { return !LinesOf(r, "end").empty(); });
    // There is one send line per datagram the client got, in order, so line i describes datagram i
    // and its us time never goes back.
    std::vector<RecordLine> sends = SendsOf(record, "video");
    ASSERT_EQ(sends.size(), datagrams.size());
    for (size_t i = 0; i < sends.size(); ++i) {
      SCOPED_TRACE(sends[i].text);
      ASSERT_EQ(sends[i].Field("index"), std::to_string(i));
      ASSERT_EQ(sends[i].Field("seq"), std::to_string(run.views[i].sequence));
      ASSERT_EQ(sends[i].Field("frame"), std::to_string(run.views[i].frame));
      ASSERT_EQ(sends[i].Field("flags"), std::to_string(run.views[i].flags));
      ASSERT_EQ(sends[i].Field("length"), std::to_string(datagrams[i].size()));
      if (i > 0) {
        ASSERT_GE(Us(sends[i]), Us(sends[i - 1]));
      }
    }
    // There is one frame line per unit, naming the unit and its key flag, and one frame-sent line
    // per frame number.
    std::vector<RecordLine> frames = LinesOf(record, "frame");
    std::vector<RecordLine> sent = LinesOf(record, "frame-sent");
    ASSERT_EQ(frames.size(), clip.units.size());
    ASSERT_EQ(sent.size(), clip.units.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].Field("unit"), std::to_string(i));
      EXPECT_EQ(frames[i].Field("key"), clip.units[i].key ? "1" : "0");
      EXPECT_EQ(sent[i].Field("frame"), std::to_string(i + 1));
    }
    // Never faster than the frame rate: the last frame is due its share of time after the
    // stream's start (a late first frame must not shorten the bound).
    std::vector<RecordLine> starts = LinesOf(record, "start");
    ASSERT_EQ(starts.size(), 1u);
    // With 120 units at 200 fps, the last frame leaves at least 119 * 5000 = 595000 us after the
    // start, less 100 us of slack.
    EXPECT_GE(Us(sent.back()) - Us(starts[0]), (clip.units.size() - 1) * 1000000ull / fps - 100);
    ASSERT_EQ(LinesOf(record, "end").size(), 1u);
    EXPECT_EQ(LinesOf(record, "end")[0].Field("frames"), std::to_string(clip.units.size()));
  }
}

TEST_F(StreamHostVideoTest, NumbersCrossTheirWrapWhileTheClipLoops) {
  FixtureClip clip;
  ASSERT_NO_FATAL_FAILURE(LoadClip(kH264, kH264Index, &clip));
  // From 65500, sequence numbers pass 65535 within the first frames. Frame numbers are 32-bit and
  // pass 65535 without wrapping.
  const uint32_t first = 65500;
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(
      &host, {L"--video-clip", FixturePath(kH264), L"--fps", L"250", L"--loop",
              L"--video-first-seq", std::to_wstring(first), L"--video-first-frame",
              std::to_wstring(first)}));
  MediaClient client;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
  ASSERT_TRUE(client.Ping(host.VideoPort()));
  // last = 65500 + 120 + 10 = 65630, so the clip loops once and ten more frames follow.
  const uint32_t last = first + static_cast<uint32_t>(clip.units.size()) + 10;
  std::vector<Bytes> datagrams = ReceiveThroughFrame(&client, last, 20000);

  VideoRun run;
  ASSERT_NO_FATAL_FAILURE(CheckVideoRun(datagrams, {90000 / 250, false}, &run));
  EXPECT_EQ(run.views.front().sequence, first);
  EXPECT_EQ(run.frames.front(), first);
  ASSERT_EQ(run.frames.back(), last);
  bool wrapped = false;
  for (size_t i = 1; i < run.views.size(); ++i)
    wrapped = wrapped || (run.views[i - 1].sequence == 65535 && run.views[i].sequence == 0);
  EXPECT_TRUE(wrapped);
  for (uint32_t frame = first; frame <= last; ++frame) {
    // Frame first carries unit 0, so frame 65620 carries unit 0 again after the loop.
    size_t unit = (frame - first) % clip.units.size();
    ASSERT_TRUE(run.payloads[frame] == clip.Unit(unit)) << "frame " << frame << " unit " << unit;
  }
}

TEST_F(StreamHostVideoTest, AnIdrRequestMakesTheNextFrameTheClipsNextKeyUnit) {
  FixtureClip clip;
  ASSERT_NO_FATAL_FAILURE(LoadClip(kH264, kH264Index, &clip));
  // Unit 60 is the key unit the request must jump to from any unit between 1 and 59.
  ASSERT_TRUE(clip.units[60].key);
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(
      StartHost(&host, {L"--video-clip", FixturePath(kH264), L"--fps", L"60", L"--loop"}));
  ControlClient control;
  ASSERT_NO_FATAL_FAILURE(Connect(&control, "127.0.0.1", host.Port()));
  MediaClient client;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
  ASSERT_TRUE(client.Ping(host.VideoPort()));

  // The stream is running, up to frame 10, before the request is sent.
  std::vector<Bytes> datagrams = ReceiveThroughFrame(&client, 10, 10000);
  ASSERT_TRUE(control.Send(FromHex(kIdrRequest)));
  // This waits for any frame line marked idr; the loop below skips the lines before the request.
  std::vector<RecordLine> record = host.WaitForRecord([](const std::vector<RecordLine>& r) {
    for (const RecordLine& line : LinesOf(r, "frame"))
      if (line.Has("idr")) return true;
    return false;
  });
  // The frame lines from the request on: the first one answers it.
  std::vector<RecordLine> after;
  bool requested = false;
  for (const RecordLine& line : record) {
    requested = requested || line.event == "idr-request";
    if (requested && line.event == "frame") after.push_back(line);
  }
  ASSERT_FALSE(after.empty()) << "no frame answered the request";
  const RecordLine& answer = after.front();
  EXPECT_EQ(answer.Field("idr"), "1");
  EXPECT_EQ(answer.Field("key"), "1");
  EXPECT_EQ(answer.Field("unit"), "60");
  const uint32_t answerFrame = static_cast<uint32_t>(atoi(answer.Field("frame").c_str()));
  // It must be above 10, since frame 10 was already received before the request left.
  ASSERT_GT(answerFrame, 10u);
  ASSERT_LT(answerFrame, 60u) << "the clip reached its key unit by itself";

  datagrams = ReceiveThroughFrame(&client, answerFrame + 2, 10000, datagrams);
  VideoRun run;
  ASSERT_NO_FATAL_FAILURE(CheckVideoRun(datagrams, {90000 / 60, false}, &run));
  // Frame numbers go on rising through the jump; the units jump.
  EXPECT_TRUE(run.payloads[answerFrame - 1] == clip.Unit(answerFrame - 2));
  EXPECT_TRUE(run.payloads[answerFrame] == clip.Unit(60));
  EXPECT_TRUE(run.payloads[answerFrame + 1] == clip.Unit(61));
  EXPECT_TRUE(run.payloads[answerFrame + 2] == clip.Unit(62));
}

// A ping from another address is another client's session: its stream starts from the
// first numbers and the first unit, and the old address gets nothing more.
TEST_F(StreamHostVideoTest, AnotherClientGetsAFreshStream) {
  FixtureClip clip;
  ASSERT_NO_FATAL_FAILURE(LoadClip(kH264, kH264Index, &clip));
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(
      StartHost(&host, {L"--video-clip", FixturePath(kH264), L"--fps", L"120", L"--loop"}));
  MediaClient first, second;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&first));
  ASSERT_NO_FATAL_FAILURE(OpenClient(&second));
  ASSERT_TRUE(first.Ping(host.VideoPort()));
  ASSERT_FALSE(ReceiveThroughFrame(&first, 20, 10000).empty());
  // Pings from the same client change nothing.
  ASSERT_TRUE(first.Ping(host.VideoPort()));
  std::vector<Bytes> more = ReceiveThroughFrame(&first, 25, 10000);
  ASSERT_FALSE(more.empty());
  EXPECT_GT(ReadVideo(more.back()).frame, 20u);

  ASSERT_TRUE(second.Ping(host.VideoPort()));
  // The new session restarts numbering: sequence 0, frame 1 with unit 0, and frame 3 with unit 2.
  std::vector<Bytes> datagrams = ReceiveThroughFrame(&second, 3, 10000);
  VideoRun run;
  ASSERT_NO_FATAL_FAILURE(CheckVideoRun(datagrams, {90000 / 120, false}, &run));
  EXPECT_EQ(run.views.front().sequence, 0);
  EXPECT_EQ(run.frames.front(), 1u);
  EXPECT_TRUE(run.payloads[1] == clip.Unit(0));
  EXPECT_TRUE(run.payloads[3] == clip.Unit(2));

  // What the first client still gets left before the switch.
  Bytes datagram;
  // Drain what was already sent to the first client, 300 ms at a time, so the silence check after
  // it only sees new sends.
  while (first.Receive(&datagram, 300)) {
  }
  EXPECT_FALSE(first.Receive(&datagram, kSilenceMs));
  // The host records exactly one restart, the one caused by the second client.
  EXPECT_EQ(LinesOf(host.Record(), "restart").size(), 1u);
}

// Without a scripted reply the handshake names the codec being streamed; a script wins.
TEST_F(StreamHostVideoTest, TheDefaultHandshakeReplyNamesTheClipsCodec) {
  struct Case {
    const wchar_t* clip;
    std::vector<std::wstring> more;
    const char* reply;
  };
  // The expected replies end in 3000 for the H.264 clip and 3100 for HEVC. With a scripted token,
  // the token's hex leads and the tail is 3000 although the clip is HEVC, so the script replaces
  // the codec's reply.
  const Case cases[] = {
      {kH264, {}, "53545245414d484f5354" "3000"},
      {kHevc, {}, "53545245414d484f5354" "3100"},
      {kHevc, {L"--reply", L"token:ABCDEFGHIJ"}, "4142434445464748494a" "3000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::vector<std::wstring> args = {L"--video-clip", FixturePath(c.clip)};
    args.insert(args.end(), c.more.begin(), c.more.end());
    HostUnderTest host;
    ASSERT_NO_FATAL_FAILURE(StartHost(&host, args));
    ControlClient control;
    ASSERT_NO_FATAL_FAILURE(Connect(&control, "127.0.0.1", host.Port()));
    // The same start packet is sent in each case, so only the clip and the script change the
    // reply.
    ASSERT_TRUE(control.Send(StartPacket1080pHevc()));
    ClientEvent event = control.Wait(kReplyMs);
    ASSERT_EQ(event.kind, ClientEvent::kReceive);
    EXPECT_EQ(ToHex(event.bytes), c.reply);
  }
}

TEST_F(StreamHostVideoTest, PacesTheDatagramsAtTheGivenBitRate) {
  const double bitsPerSecond = 2000000;
  HostUnderTest host;
  // With no --fps the default of 60 holds, so timestamps step by 90000 / 60 = 1500, as
  // CheckVideoRun is told below.
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--video-clip", FixturePath(kH264), L"--video-bitrate",
                                            L"2000000"}));
  MediaClient client;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
  ASSERT_TRUE(client.Ping(host.VideoPort()));
  const size_t count = 40;
  // Receiving ends after 40 datagrams or 10 s.
  std::vector<Bytes> datagrams = client.ReceiveUntil(count, 10000);
  ASSERT_EQ(datagrams.size(), count);
  VideoRun run;
  ASSERT_NO_FATAL_FAILURE(CheckVideoRun(datagrams, {90000 / 60, false}, &run));

  std::vector<RecordLine> record = host.WaitForRecord(
      [&](const std::vector<RecordLine>& r) { return SendsOf(r, "video").size() >= count; });
  std::vector<RecordLine> starts = LinesOf(record, "start");
  std::vector<RecordLine> sends = SendsOf(record, "video");
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_GE(sends.size(), count);
  // Datagram k leaves no sooner than the ones before it take at the rate (the key frame's
  // 8 datagrams alone take 28 ms, not the instant of a burst). A late send may bunch the
  // next ones up, so the bound holds from the start, not between neighbours.
  const uint64_t start = Us(starts[0]);
  double earliestUs = 0;
  for (size_t k = 0; k < count; ++k) {
    SCOPED_TRACE(sends[k].text);
    EXPECT_GE(static_cast<double>(Us(sends[k]) - start), earliestUs - 100);
    // Each datagram pushes the next one's earliest time back by its bits at the rate. A 1024-byte
    // datagram adds 8e6 * 1024 / 2e6 = 4096 us, and 100 us of slack is allowed.
    earliestUs += 8e6 * static_cast<double>(datagrams[k].size()) / bitsPerSecond;
  }
}

TEST_F(StreamHostVideoTest, TestPatternLoopsTheBundledClipAndTone) {
  FixtureClip clip;
  ASSERT_NO_FATAL_FAILURE(LoadClip(kH264, kH264Index, &clip));
  HostUnderTest host;
  // --test-pattern alone supplies both the clip and the tone, and looping is on by default.
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--test-pattern", L"--fps", L"240"}));
  MediaClient video, audio;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&video));
  ASSERT_NO_FATAL_FAILURE(OpenClient(&audio));
  ASSERT_TRUE(video.Ping(host.VideoPort()));
  ASSERT_TRUE(audio.Ping(host.AudioPort()));
  // last = 122, because frames 1 to 120 carry units 0 to 119 and frame 121 carries unit 0 again.
  const uint32_t last = static_cast<uint32_t>(clip.units.size()) + 2;
  std::vector<Bytes> datagrams = ReceiveThroughFrame(&video, last, 20000);
  VideoRun run;
  ASSERT_NO_FATAL_FAILURE(CheckVideoRun(datagrams, {90000 / 240, false}, &run));
  ASSERT_EQ(run.frames.back(), last);
  EXPECT_TRUE(run.payloads[last - 1] == clip.Unit(0)) << "the clip starts again";
  Bytes sound;
  ASSERT_TRUE(audio.Receive(&sound, 5000));
  // 0x61 is the second byte AudioDatagramOf writes, so this datagram came from the audio stream.
  EXPECT_EQ(ReadAudio(sound).byte1, 0x61);
}

}  // namespace
