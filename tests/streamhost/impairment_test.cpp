// Scripted impairments: their rules in process, and what a client receives when the double
// applies them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "impairments.h"
#include "media_fixture.h"

namespace {

// Each case gives a rule text, whether it is for video, and whether ParseImpairRule must accept
// it; every refusal must also leave a message. The refused cases include an empty or trailing
// target, negative or zero counts, delay 60001 and cut 65536, unknown target letters and actions,
// an amount on drop, a missing amount on delay and cut, and a frame target on audio.
TEST(ImpairRuleTest, ParsesRulesAndRefusesWhatIsNotOne) {
  struct Case {
    const char* text;
    bool video;
    bool ok;
  };
  const Case cases[] = {
      {"drop@p3", true, true},          {"drop@p3,p9,every:4,f2,f7.0,f7.last", true, true},
      {"dup@p0", false, true},          {"swap@p1", true, true},
      {"swap:3@p1", true, true},        {"delay:100@p1", false, true},
      {"cut:0@p2", true, true},         {"cut:65535@p2", true, true},
      {"garbage@every:10", false, true},
      {"drop@f2", false, false},        // audio has no frames
      {"drop", true, false},            {"drop@", true, false},
      {"drop@p", true, false},          {"drop@p1,", true, false},
      {"drop@p-1", true, false},        {"drop@every:0", true, false},
      {"drop@f1.x", true, false},       {"drop@q1", true, false},
      {"drop:1@p1", true, false},       {"swap:0@p1", true, false},
      {"delay@p1", true, false},        {"delay:0@p1", true, false},
      {"delay:60001@p1", true, false},  {"cut@p1", true, false},
      {"cut:65536@p1", true, false},    {"boom@p1", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ImpairRule rule;
    std::string error;
    EXPECT_EQ(ParseImpairRule(c.text, c.video, &rule, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// Parses nine video rules, then asks FateOf for the fate of each place and compares the combined
// result as one string.
TEST(ImpairRuleTest, RulesThatMeetOnADatagramAddUp) {
  std::vector<ImpairRule> rules;
  for (const char* text : {"drop@f5.last", "dup@p2,p3", "dup@every:3", "delay:10@p4",
                           "delay:5@f6", "swap:2@f6.1", "cut:3@p7", "cut:0@p7", "garbage@p7"}) {
    ImpairRule rule;
    std::string error;
    ASSERT_TRUE(ParseImpairRule(text, true, &rule, &error)) << error;
    rules.push_back(rule);
  }
  struct Case {
    DatagramPlace place;
    const char* fate;
  };
  // Flattens a fate into one string, so a failure shows every field at once.
  auto describe = [](const DatagramFate& f) {
    std::string out = f.drop ? "drop" : "send";
    out += " dup" + std::to_string(f.duplicates) + " delay" + std::to_string(f.delayMs) +
           " swap" + std::to_string(f.swapAfter) + " garbage" + std::to_string(f.garbage) + " cuts";
    for (uint32_t cut : f.cuts) out += ":" + std::to_string(cut);
    return out;
  };
  // every:3 hits indexes 2 and 5 but not 3, so it fires on each third datagram. Index 2 also
  // matches p2, so the duplicates add up to two. Both cuts on p7 are kept in rule order. On index
  // 12, delay from f6 and swap from f6.1 apply together. Only the last datagram of frame 5 is
  // dropped.
  const Case cases[] = {
      {{0, true, 1, 0, false}, "send dup0 delay0 swap0 garbage0 cuts"},
      {{2, true, 1, 2, false}, "send dup2 delay0 swap0 garbage0 cuts"},  // p2 and every:3
      {{3, true, 1, 3, false}, "send dup1 delay0 swap0 garbage0 cuts"},
      {{4, true, 1, 4, false}, "send dup0 delay10 swap0 garbage0 cuts"},
      {{9, true, 5, 1, false}, "send dup0 delay0 swap0 garbage0 cuts"},
      {{10, true, 5, 2, true}, "drop dup0 delay0 swap0 garbage0 cuts"},
      {{12, true, 6, 1, false}, "send dup0 delay5 swap2 garbage0 cuts"},
      {{7, true, 1, 7, false}, "send dup0 delay0 swap0 garbage1 cuts:3:0"},
      {{5, false, 0, 0, false}, "send dup1 delay0 swap0 garbage0 cuts"},  // every:3 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place.index);
    EXPECT_EQ(describe(FateOf(rules, c.place)), c.fate);
  }
}

using StreamHostImpairmentTest = StreamHostMediaTest;

// "s<seq>" for a whole datagram, "cut<length>" for one shorter than its stream's headers,
// "g" for one whose RTP header is not the double's (version byte, payload type).
std::string Token(const Bytes& d, bool video) {
  // Video datagrams carry 28 bytes of headers and audio datagrams 12; a shorter datagram is named
  // by its length.
  const size_t headers = video ? 28 : 12;
  if (d.size() < headers) return "cut" + std::to_string(d.size());
  RtpView view = video ? ReadVideo(d) : ReadAudio(d);
  // The double's own datagrams have byte 0x80 and payload type 0x66 for video (with the marker bit
  // masked off) or 0x61 for audio.
  bool ours = view.byte0 == 0x80 &&
              (video ? (view.byte1 & 0x7f) == 0x66 : view.byte1 == 0x61);
  return ours ? "s" + std::to_string(view.sequence) : "g";
}

// The same for a send line of the record.
std::string Token(const RecordLine& send) {
  // Maps the record's copy field to the same tokens, so the send order and the arrival order
  // compare as equal strings.
  std::string copy = send.Field("copy");
  if (copy == "cut") return "cut" + send.Field("length");
  if (copy == "garbage") return "g";
  return "s" + send.Field("seq");
}

std::string Join(const std::vector<std::string>& tokens) {
  std::string out;
  for (const std::string& token : tokens) out += (out.empty() ? "" : " ") + token;
  return out;
}

// Frames of the H.264 clip, datagrams by index: frame 1 = 0-7, 2 = 8-9, 3 = 10-11, 4 = 12-13.
TEST_F(StreamHostImpairmentTest, EachImpairmentDoesWhatItSays) {
  // Each case starts a fresh host with one clip and pings its media port. It then compares the
  // first datagrams to arrive, and after them the first recorded sends, with the expected tokens.
  // Example: swap:3@p1 holds datagram 1 back until three later ones have left, giving s0 s2 s3 s4
  // s1.
  struct Case {
    bool video;
    std::vector<std::wstring> rules;
    const char* arrivals;  // the first datagrams, in the order they arrive
  };
  // Cut and garbage copies go out just before the datagram they copy, which still follows. When
  // drop and cut meet on one datagram, only the cut copy goes out.
  const Case cases[] = {
      {true, {L"drop@p3,p9"}, "s0 s1 s2 s4 s5 s6 s7 s8 s10 s11 s12"},
      {true, {L"drop@every:4"}, "s0 s1 s2 s4 s5 s6 s8 s9 s10 s12 s13"},
      {true, {L"drop@f2"}, "s0 s1 s2 s3 s4 s5 s6 s7 s10 s11 s12"},
      {true, {L"drop@f1.last"}, "s0 s1 s2 s3 s4 s5 s6 s8 s9 s10"},
      {true, {L"drop@f1.2"}, "s0 s1 s3 s4 s5 s6 s7 s8"},
      {true, {L"dup@p2"}, "s0 s1 s2 s2 s3 s4"},
      {true, {L"swap@p1"}, "s0 s2 s1 s3 s4"},
      {true, {L"swap:3@p1"}, "s0 s2 s3 s4 s1 s5 s6"},
      {true, {L"swap:2@p7"}, "s0 s1 s2 s3 s4 s5 s6 s8 s9 s7 s10"},  // across frames
      {true, {L"cut:0@p2", L"cut:27@p4"}, "s0 s1 cut0 s2 s3 cut27 s4 s5"},
      {true, {L"garbage@p2"}, "s0 s1 g s2 s3"},
      {true, {L"drop@p2", L"cut:12@p2"}, "s0 s1 cut12 s3 s4"},
      {false, {L"drop@p1", L"dup@p3", L"cut:11@p5", L"cut:0@p6", L"garbage@p7", L"swap@p8"},
       "s0 s2 s3 s3 s4 cut11 s5 cut0 s6 g s7 s9 s8 s10"},
  };
  for (const Case& c : cases) {
    std::wstring shown;
    for (const std::wstring& rule : c.rules) shown += rule + L" ";
    SCOPED_TRACE(std::string(shown.begin(), shown.end()));
    std::vector<std::wstring> args;
    if (c.video) {
      args = {L"--video-clip", FixturePath(L"testpattern_h264.264"), L"--fps", L"100"};
    } else {
      args = {L"--audio-opus", FixturePath(L"tone_opus.raw")};
    }
    for (const std::wstring& rule : c.rules) {
      args.push_back(c.video ? L"--video-impair" : L"--audio-impair");
      args.push_back(rule);
    }
    HostUnderTest host;
    ASSERT_NO_FATAL_FAILURE(StartHost(&host, args));
    MediaClient client;
    ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
    ASSERT_TRUE(client.Ping(c.video ? host.VideoPort() : host.AudioPort()));

    // The expected count is the number of spaces plus one; receiving stops at that many, so later
    // datagrams are not compared.
    const size_t count = std::count(c.arrivals, c.arrivals + strlen(c.arrivals), ' ') + 1;
    std::vector<Bytes> datagrams = client.ReceiveUntil(count, 10000);
    std::vector<std::string> arrived;
    for (const Bytes& d : datagrams) arrived.push_back(Token(d, c.video));
    EXPECT_EQ(Join(arrived), c.arrivals);

    // The record tells the same story, in the order the datagrams left.
    const char* stream = c.video ? "video" : "audio";
    std::vector<RecordLine> record = host.WaitForRecord(
        [&](const std::vector<RecordLine>& r) { return SendsOf(r, stream).size() >= count; });
    std::vector<RecordLine> sends = SendsOf(record, stream);
    ASSERT_GE(sends.size(), count);
    std::vector<std::string> recorded;
    for (size_t i = 0; i < count; ++i) recorded.push_back(Token(sends[i]));
    EXPECT_EQ(Join(recorded), c.arrivals);

    // A garbage copy keeps the payload of the datagram it copies.
    for (size_t i = 0; i + 1 < datagrams.size(); ++i) {
      if (arrived[i] != "g") continue;
      size_t headers = c.video ? 28 : 12;
      ASSERT_EQ(datagrams[i].size(), datagrams[i + 1].size());
      EXPECT_TRUE(std::equal(datagrams[i].begin() + headers, datagrams[i].end(),
                             datagrams[i + 1].begin() + headers));
    }
  }
}

TEST_F(StreamHostImpairmentTest, DelayHoldsOneDatagramBackWhileTheOthersGoOn) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--video-clip", FixturePath(L"testpattern_h264.264"),
                                            L"--video-impair", L"delay:100@p1"}));
  MediaClient client;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
  ASSERT_TRUE(client.Ping(host.VideoPort()));
  std::vector<Bytes> datagrams = client.ReceiveUntil(20, 10000);
  ASSERT_EQ(datagrams.size(), 20u);
  std::vector<std::string> arrived;
  for (const Bytes& d : datagrams) arrived.push_back(Token(d, true));
  // Frames 2 to 4 (datagrams 8 to 13) leave within 50 ms at 60 fps, well before it.
  auto at = [&](const char* token) {
    return std::find(arrived.begin(), arrived.end(), token) - arrived.begin();
  };
  // The held datagram must arrive after datagram 13, the end of frame 4. With it removed, the
  // first twelve arrivals must be in order.
  EXPECT_GT(at("s1"), at("s13")) << Join(arrived);
  arrived.erase(arrived.begin() + at("s1"));
  EXPECT_EQ(Join(std::vector<std::string>(arrived.begin(), arrived.begin() + 12)),
            "s0 s2 s3 s4 s5 s6 s7 s8 s9 s10 s11 s12");

  // Measured from the stream's start, when the frame was due: datagram 0 itself may leave late
  // on a busy machine, the delayed one never before its due time plus the delay.
  const std::vector<RecordLine> record = host.Record();
  const std::vector<RecordLine> starts = LinesOf(record, "start");
  const std::vector<RecordLine> sends = SendsOf(record, "video");
  // Takes the last video start line and the send with index 1. Both us fields are in microseconds,
  // so the 100 ms delay is a gap of at least 100000.
  const RecordLine* start = nullptr;
  for (const RecordLine& line : starts) {
    if (line.Field("stream") == "video") start = &line;
  }
  const RecordLine* delayed = nullptr;
  for (const RecordLine& send : sends) {
    if (send.Field("index") == "1") delayed = &send;
  }
  ASSERT_TRUE(start != nullptr && delayed != nullptr);
  EXPECT_GE(strtoull(delayed->Field("us").c_str(), nullptr, 10) -
                strtoull(start->Field("us").c_str(), nullptr, 10),
            100000u);
}

}  // namespace
