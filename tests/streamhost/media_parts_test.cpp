// The media side's parts in process: command line, clip index, Opus file, the datagrams
// cut from a unit, and the ping check.
#include <gtest/gtest.h>

#include "clip_index.h"
#include "host_exit_codes.h"
#include "host_command_line.h"
#include "host_options.h"
#include "opus_packets.h"
#include "ping_checks.h"
#include "received_media.h"
#include "rtp_datagrams.h"
#include "sibling_program.h"
#include "process_runner.h"

namespace {

// The long command line mixes media options with a control option (--reply) to show both are read
// in one pass. Each number sits at the edge of its range, such as 65535 for a 16-bit sequence and
// 4294967295 for a 32-bit frame number. The two --video-impair options add up rather than the
// second replacing the first.
TEST(MediaOptionsTest, ReadsTheMediaCommandLineAmongTheControlOptions) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(ParseHostCommandLine(
      {L"--video-clip", L"c.264", L"--loop", L"--audio-opus", L"a.raw", L"--fps", L"30",
       L"--reply", L"short", L"--video-flags5", L"--video-bitrate", L"5000000",
       L"--video-first-seq", L"65530", L"--video-first-frame", L"4294967295",
       L"--audio-first-seq", L"65535", L"--video-impair", L"drop@f2", L"--video-impair",
       L"dup@p1", L"--audio-impair", L"cut:3@every:9"},
      &options, &error))
      << error;
  const MediaOptions& media = options.media;
  EXPECT_EQ(media.videoClipPath, L"c.264");
  EXPECT_EQ(media.audioOpusPath, L"a.raw");
  EXPECT_TRUE(media.loop);
  EXPECT_FALSE(media.testPattern);
  EXPECT_EQ(media.fps, 30u);
  EXPECT_TRUE(media.videoFlags5);
  EXPECT_EQ(media.videoBitsPerSecond, 5000000u);
  EXPECT_EQ(media.videoFirstSequence, 65530);
  EXPECT_EQ(media.videoFirstFrame, 4294967295u);
  EXPECT_EQ(media.audioFirstSequence, 65535);
  EXPECT_EQ(media.videoImpairments.size(), 2u);
  EXPECT_EQ(media.audioImpairments.size(), 1u);
  // --reply short lands in the script's replies, not in the media options.
  EXPECT_EQ(options.script.replies.size(), 1u);

  // With only --test-pattern given, looping turns on by itself and the other fields show the
  // defaults: 60 fps, frames from 1, sequences from 0. A bitrate of 0 means none was given, since
  // an explicit 0 is refused in the next test.
  HostOptions defaults;
  ASSERT_TRUE(ParseHostCommandLine({L"--test-pattern"}, &defaults, &error)) << error;
  EXPECT_TRUE(defaults.media.testPattern);
  EXPECT_TRUE(defaults.media.loop);
  EXPECT_EQ(defaults.media.fps, 60u);
  EXPECT_EQ(defaults.media.videoFirstFrame, 1u);
  EXPECT_EQ(defaults.media.videoFirstSequence, 0);
  EXPECT_EQ(defaults.media.videoBitsPerSecond, 0u);
}

TEST(MediaOptionsTest, RefusesValuesOutOfRange) {
  // Each line must be refused on its own. It covers fps outside 1 to 1000 or negative, a sequence
  // one past 16 bits, a frame number one past 32 bits, a non-number, a frame position (@f2) for
  // audio though video takes it above, an impairment with no position, and an option missing its
  // value.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"--fps", L"0"},
      {L"--fps", L"1001"},
      {L"--fps", L"-60"},
      {L"--video-bitrate", L"0"},
      {L"--video-first-seq", L"65536"},
      {L"--video-first-frame", L"4294967296"},
      {L"--audio-first-seq", L"x"},
      {L"--audio-impair", L"drop@f2"},
      {L"--video-impair", L"drop"},
      {L"--video-clip"},
  };
  ExpectEachCommandLineRefused(cases);
}

TEST(ClipIndexTest, ReadsTheFixtureIndexes) {
  struct Case {
    const wchar_t* clip;
    bool hevc;
  };
  // Both fixtures hold 120 units with key units at 0 and 60. NextKeyUnit returns the unit itself
  // when it is a key, otherwise the next key after it, and wraps to 0 past the last key, as from
  // 61.
  for (const Case& c : {Case{L"testpattern_h264.264", false}, Case{L"testpattern_hevc.265", true}}) {
    VideoClip clip;
    std::string error;
    ASSERT_TRUE(LoadVideoClip(FixturePath(c.clip), &clip, &error)) << error;
    EXPECT_EQ(clip.hevc, c.hevc);
    ASSERT_EQ(clip.units.size(), 120u);
    // The units tile the clip.
    size_t at = 0;
    for (const ClipUnit& unit : clip.units) {
      EXPECT_EQ(unit.offset, at);
      at += unit.length;
    }
    EXPECT_EQ(at, clip.bytes.size());
    EXPECT_EQ(NextKeyUnit(clip, 0), 0u);
    EXPECT_EQ(NextKeyUnit(clip, 1), 60u);
    EXPECT_EQ(NextKeyUnit(clip, 60), 60u);
    EXPECT_EQ(NextKeyUnit(clip, 61), 0u) << "wraps to the start";
  }
  // Only the file name's last dot is replaced, not the one in the directory, and a name without an
  // extension just gets the suffix.
  EXPECT_EQ(ClipIndexPath(L"C:\\a.b\\clip.264"), L"C:\\a.b\\clip.index.txt");
  EXPECT_EQ(ClipIndexPath(L"C:\\a.b\\clip"), L"C:\\a.b\\clip.index.txt");
}

TEST(ClipIndexTest, RefusesAnIndexThatDoesNotDescribeTheClip) {
  // Each index is checked against a 30-byte clip. The first case fails because its last unit
  // starts at 20 and is 11 long, ending at 31.
  const char* cases[] = {
      "0 0 10 1 7\n1 10 10 0 1\n2 20 11 0 1\n",  // past the end
      "0 0 10 1 7\n2 10 10 0 1\n",               // a number skipped
      "0 0 10 0 1\n1 10 10 0 1\n",               // no key unit
      "0 0 0 1 7\n",                             // empty unit
      "0 0 10 2 7\n",                            // key neither 0 nor 1
      "0 0 ten 1 7\n",
      "# only comments\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    VideoClip clip;
    clip.bytes.assign(30, 0);
    std::string error;
    EXPECT_FALSE(ParseClipIndex(text, &clip, &error));
    EXPECT_FALSE(error.empty());
  }
  VideoClip clip;
  clip.bytes.assign(30, 0);
  std::string error;
  // CRLF line ends and a leading comment line are accepted, and the test expects this text to mark
  // the clip as HEVC.
  ASSERT_TRUE(ParseClipIndex("# x.265: HEVC, 3 access units\r\n0 0 10 1 32\r\n1 10 20 0 1\r\n",
                             &clip, &error))
      << error;
  EXPECT_TRUE(clip.hevc);
  EXPECT_EQ(clip.units.size(), 2u);
}

TEST(OpusPacketsTest, SplitsTheLengthPrefixedFile) {
  OpusPackets packets;
  std::string error;
  ASSERT_TRUE(LoadOpusPackets(FixturePath(L"tone_opus.raw"), &packets, &error)) << error;
  // received_media.cpp splits the same file on its own, so the two readings must agree packet for
  // packet.
  std::vector<Bytes> expected = LoadFixtureOpus(L"tone_opus.raw");
  ASSERT_EQ(packets.size(), expected.size());
  EXPECT_TRUE(packets == expected);

  struct Case {
    std::vector<uint8_t> file;
    bool ok;
  };
  // A packet is a 2-byte little-endian length followed by that many bytes. So {2,0,7,8} is one
  // packet holding 7 and 8, and a length of 0 gives an empty packet. An empty file is refused
  // outright.
  const Case cases[] = {
      {{2, 0, 7, 8, 0, 0}, true},  // a packet of 2 bytes, then one of none
      {{2, 0, 7}, false},          // ends inside a packet
      {{1, 0, 7, 5}, false},       // ends inside a length
      {{}, false},
  };
  for (const Case& c : cases) {
    OpusPackets parsed;
    EXPECT_EQ(ParseOpusPackets(c.file, &parsed, &error), c.ok) << c.file.size();
  }
}

// Unit lengths around the 996 bytes a datagram carries (988 behind flags 5's filler).
TEST(RtpDatagramsTest, CutsAUnitIntoFullDatagramsAndAShortLast) {
  // A datagram is 28 header bytes plus at most 996 payload bytes, so 997 bytes cut into 1024 + 29.
  // With flags 5 the first datagram carries 8 filler bytes and only 988, leaving 9 for a last of
  // 37. Flags are 6 for a lone datagram, 4 for a first, 0 for a middle, 2 for a last, and 5 for a
  // first with filler.
  struct Case {
    size_t length;
    bool flags5;
    std::vector<size_t> sizes;
    std::vector<uint8_t> flags;
  };
  const Case cases[] = {
      {1, false, {29}, {6}},
      {996, false, {1024}, {6}},
      {997, false, {1024, 29}, {4, 2}},
      {2988, false, {1024, 1024, 1024}, {4, 0, 2}},
      {996, true, {1024}, {6}},  // one datagram: no filler
      {997, true, {1024, 37}, {5, 2}},
      {1984, true, {1024, 1024}, {5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.flags5 ? " flags5" : ""));
    Bytes unit(c.length);
    // Byte values change with position, so a payload cut or joined at the wrong place fails the
    // comparison.
    for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(i * 7 + 1);
    VideoFrameLayout layout;
    layout.frameNumber = 0x01020304;
    layout.timestamp = 0xA0B0C0D0;
    // Starting at 65535 makes the second datagram's sequence wrap to 0, which
    // static_cast<uint16_t>(65535 + i) follows.
    layout.firstSequence = 65535;
    layout.skipOnStart = c.flags5;
    std::vector<std::vector<uint8_t>> datagrams = VideoDatagramsOf(unit.data(), unit.size(), layout);
    ASSERT_EQ(datagrams.size(), c.sizes.size());
    Bytes joined;
    for (size_t i = 0; i < datagrams.size(); ++i) {
      const Bytes& d = datagrams[i];
      EXPECT_EQ(d.size(), c.sizes[i]);
      RtpView view = ReadVideo(d);
      EXPECT_EQ(view.flags, c.flags[i]);
      EXPECT_EQ(view.sequence, static_cast<uint16_t>(65535 + i));
      EXPECT_EQ(view.timestamp, 0xA0B0C0D0u);
      EXPECT_EQ(view.frame, 0x01020304u);
      // Only a unit's last datagram has the high bit, the RTP marker, set in its second byte.
      EXPECT_EQ(view.byte1, i + 1 == datagrams.size() ? 0xE6 : 0x66);
      if (view.flags == 5) {
        EXPECT_EQ(Bytes(d.begin() + 28, d.begin() + 36), Bytes(8, 0xEE));
      }
      joined.insert(joined.end(), view.payload.begin(), view.payload.end());
    }
    EXPECT_TRUE(joined == unit);
  }
  // The audio datagram is a fixed first byte, then 0x61, then the big-endian sequence and
  // timestamp. Four fixed bytes follow where ReadRtp takes the SSRC, then the Opus packet
  // unchanged.
  Bytes audio = AudioDatagramOf(0x1234, 240, {9, 8, 7});
  EXPECT_EQ(audio, (Bytes{0x80, 0x61, 0x12, 0x34, 0, 0, 0, 240, 0x41, 0x55, 0x44, 0x49, 9, 8, 7}));
}

TEST(PingCheckTest, NamesWhatIsWrongWithAPing) {
  // Builds a 32-byte ping: the magic, then the token, then zeros.
  auto ping = [](const char* token) {
    Bytes bytes(32, 0);
    memcpy(bytes.data(), "PING", 4);
    memcpy(&bytes[4], token, strlen(token));
    return bytes;
  };
  Bytes padded = ping("AB");
  padded[20] = 'x';
  Bytes shortPing = ping("AB");
  shortPing.resize(8);
  struct Case {
    Bytes bytes;
    bool isPing;
    const char* token;
    const char* problems;
  };
  // The token comes back in hex, or as "-" when empty or when the bytes are no ping. Problems are
  // comma-joined: a token over 10 bytes, nonzero padding, a short size (8 or 3 bytes), or wrong
  // magic.
  const Case cases[] = {
      {ping("ABCDEFGHIJ"), true, "4142434445464748494a", ""},
      {ping(""), true, "-", ""},
      {ping("ABCDEFGHIJK"), true, "4142434445464748494a4b", "token"},
      {padded, true, "4142", "padding"},
      {shortPing, true, "4142", "size"},
      {Bytes{'P', 'I', 'N'}, false, "-", "size,magic"},
      {Bytes(32, 'P'), false, "-", "magic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problems);
    PingCheck check = CheckPing(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(check.isPing, c.isPing);
    EXPECT_EQ(check.tokenHex, c.token);
    EXPECT_EQ(check.problems, c.problems);
  }
}

TEST(MediaFilesTest, UnusableMediaEndsTheHostBeforeItListens) {
  const std::vector<std::vector<std::wstring>> cases = {
      {L"--video-clip", FixturePath(L"no_such_clip.264")},
      // The index text read as Opus packets ends inside its first "packet".
      {L"--audio-opus", FixturePath(L"testpattern_h264.index.txt")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(std::string(args[1].begin(), args[1].end()));
    ChildProcess process;
    LaunchSpec request;
    request.program = ProgramBesideSelf(L"streamhost.exe");
    request.args = args;
    request.captureStdout = true;
    std::string error;
    ASSERT_TRUE(process.Start(request, &error)) << error;
    // The host gets 30 s to exit on its own. The empty stdout shows it printed nothing before
    // giving up on the media.
    std::optional<DWORD> code = process.WaitExit(30000);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, static_cast<DWORD>(HOST_EXIT_BAD_MEDIA));
    EXPECT_EQ(process.Output(), "");
  }
}

}  // namespace
