// The audio stream end to end inside one process: a fake host sends the committed Opus packets
// as RTP datagrams, and the recording audio table must get every payload back in sequence order,
// with one call (none, 0, sequence) before each packet that follows a gap.
#include <stdlib.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_stream.h"
#include "callbacks.h"
#include "media_recorder.h"
#include "media_stream_fixture.h"
#include "netflow.h"
#include "rtp_packet.h"

namespace {

// Ceiling for every wait on delivery; a wait that runs out fails the test through its ASSERT.
const DWORD kWaitMs = 10000;

const std::vector<Bytes>& Opus() {
  // Loaded once on first use and shared by every test; the tests assert it is not empty before
  // PayloadOf divides by its size.
  static const std::vector<Bytes> packets = LoadOpusPackets("tone_opus.raw");
  return packets;
}

// The payload sent with `sequence`: the tone's packets in turn.
const Bytes& PayloadOf(uint16_t sequence) { return Opus()[sequence % Opus().size()]; }

// The same sequence number always yields the same bytes, so a received payload can be checked
// against this one.
Bytes Datagram(uint16_t sequence) { return AudioDatagram(sequence, PayloadOf(sequence)); }

// "12 13 _14 14": a gap marker shows as "_" and the sequence number it precedes.
std::string Describe(const std::vector<SubmittedAudio>& packets) {
  std::string text;
  // A gap entry prints "_" and then its number; every entry ends with a space, as Range does, so
  // the two strings compare directly.
  for (const SubmittedAudio& p : packets) text += (p.gap ? "_" : "") + std::to_string(p.sequence) + " ";
  return text;
}

std::string Range(int first, int last) {
  std::string text;
  // The cast wraps the numbers: Range(65534, 65537) gives "65534 65535 0 1 ", matching what a
  // 16-bit sequence does.
  for (int s = first; s <= last; s++) text += std::to_string(static_cast<uint16_t>(s)) + " ";
  return text;
}

void ExpectPayloadsMatch(const std::vector<SubmittedAudio>& packets) {
  for (const SubmittedAudio& p : packets) {
    if (p.gap) {
      // A gap marker carries no payload, only the sequence number it precedes.
      EXPECT_EQ(0, p.length);
      continue;
    }
    EXPECT_EQ(static_cast<int>(PayloadOf(p.sequence).size()), p.length) << p.sequence;
    EXPECT_TRUE(PayloadOf(p.sequence) == p.payload) << "payload of " << p.sequence;
  }
}

// --- The whole tone.

class AudioToneTest : public MediaStreamTest, public ::testing::WithParamInterface<int> {};

TEST_P(AudioToneTest, EveryPacketArrivesInOrderWithItsSequenceNumber) {
  ASSERT_FALSE(Opus().empty()) << "fixture not found in " << FIXTURE_DIR;
  StartAudio(GetParam());
  // Direct submission must leave the decoder thread handle null.
  if (GetParam() & CAPABILITY_DIRECT_SUBMIT) {
    EXPECT_EQ(nullptr, g_audioDecoderThread.handle) << "no decoder thread with direct submission";
  }
  const int first = 1000;
  const int count = static_cast<int>(Opus().size());
  std::vector<Bytes> datagrams;
  int expectedBytes = 0;
  for (int i = 0; i < count; i++) {
    datagrams.push_back(Datagram(static_cast<uint16_t>(first + i)));
    // The netflow count includes a fixed overhead per datagram on top of its length.
    expectedBytes += static_cast<int>(datagrams.back().size()) + NETFLOW_DATAGRAM_OVERHEAD;
  }
  ASSERT_TRUE(SendAudio(datagrams));
  // Waiting for the last number is enough, because delivery is in sequence order.
  ASSERT_TRUE(WaitForAudio(static_cast<uint16_t>(first + count - 1), kWaitMs));

  std::vector<SubmittedAudio> packets = SubmittedAudioPackets();
  // A contiguous run from 1000 must produce no gap marker at all.
  EXPECT_EQ(Range(first, first + count - 1), Describe(packets));
  ExpectPayloadsMatch(packets);
  EXPECT_EQ(expectedBytes, NetflowBytes());
  EXPECT_EQ(0, g_audioCounters.malformed + g_audioCounters.rejected);
  EXPECT_TRUE(EndedReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Capabilities, AudioToneTest,
                         ::testing::Values(0, static_cast<int>(CAPABILITY_DIRECT_SUBMIT)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Names the two runs after the capability bit that selects how packets
                           // reach the renderer.
                           return std::string(info.param ? "DirectSubmission" : "DecoderThread");
                         });

// --- Impairments. Each case ends with at least 16 packets after its last gap, so that the
// reorder queue gives the gap up even if no 40 ms pass between arrivals.

struct AudioCase {
  std::string name;
  // The sending order is not the arrival order the stream should deliver; wraps happen when
  // Datagram casts to uint16_t.
  std::vector<int> sent;  // sequence numbers in sending order (taken modulo 65536)
  // Formatted exactly as Describe prints it.
  std::string expected;
  int capabilities;
};

std::vector<int> Span(int first, int last) {
  std::vector<int> numbers;
  // Both ends are included.
  for (int s = first; s <= last; s++) numbers.push_back(s);
  return numbers;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int> SwappedPairs(int first, int last) {
  std::vector<int> numbers;
  // Each pair is sent higher number first: 5..40 gives 6 5 8 7 ... 40 39. With an odd count the
  // last number is left out (5..9 gives 6 5 8 7).
  for (int s = first; s + 1 <= last; s += 2) {
    numbers.push_back(s + 1);
    numbers.push_back(s);
  }
  return numbers;
}

std::vector<int> Twice(const std::vector<int>& numbers) {
  std::vector<int> doubled;
  for (int s : numbers) {
    doubled.push_back(s);
    doubled.push_back(s);
  }
  return doubled;
}

std::vector<AudioCase> AudioCases() {
  std::vector<AudioCase> cases;
  for (int capabilities : {0, static_cast<int>(CAPABILITY_DIRECT_SUBMIT)}) {
    // Every case runs once per capability value; the suffix keeps the two test names apart.
    const char* suffix = capabilities ? "Direct" : "";
    auto name = [suffix](const char* base) { return std::string(base) + suffix; };
    cases.push_back({name("OnePacketLost"), Join({Span(0, 9), Span(11, 40)}),
                     Range(0, 9) + "_11 " + Range(11, 40), capabilities});
    cases.push_back({name("BurstLost"), Join({Span(0, 9), Span(15, 40)}),
                     Range(0, 9) + "_15 " + Range(15, 40), capabilities});
    // With nothing received before 1, a stream that starts there shows no gap.
    cases.push_back({name("FirstPacketLost"), Span(1, 30), Range(1, 30), capabilities});
    cases.push_back({name("ReorderedPairs"), Join({Span(0, 4), SwappedPairs(5, 40)}),
                     Range(0, 40), capabilities});
    cases.push_back({name("EveryPacketTwice"), Twice(Span(0, 30)), Range(0, 30), capabilities});
    // 10 comes after the queue gave it up: it is turned away, not delivered out of order.
    cases.push_back({name("LateAfterItsGapWasGivenUp"),
                     Join({Span(0, 9), Span(11, 30), {10}, Span(31, 50)}),
                     Range(0, 9) + "_11 " + Range(11, 50), capabilities});
    // 65536 to 65555 are sent as 0 to 19, so the order must hold across the wrap.
    cases.push_back({name("SequenceNumbersWrap"), Span(65516, 65555), Range(65516, 65555),
                     capabilities});
    // 65535 is missing, so the marker stands before 0 ("_0").
    cases.push_back({name("GapAcrossTheWrap"), Join({Span(65516, 65534), Span(65536, 65560)}),
                     Range(65516, 65534) + "_0 " + Range(65536, 65560), capabilities});
  }
  return cases;
}

// The number of the last packet an expectation names: every earlier one is delivered by then.
uint16_t LastDelivered(const std::string& expected) {
  // For "0 1 _3 3 " this finds the last "3": end is its index, begin the space before it, and the
  // token between them is parsed. A trailing "_n" token would also parse, since "_" stops the
  // search too.
  size_t end = expected.find_last_not_of(' ');
  size_t begin = expected.find_last_of(" _", end);
  return static_cast<uint16_t>(atoi(expected.substr(begin + 1, end - begin).c_str()));
}

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const AudioCase& c, std::ostream* out) { *out << c.name; }

class AudioImpairmentTest : public MediaStreamTest,
                            public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioImpairmentTest, DeliversInOrderAndMarksEachGapOnce) {
  ASSERT_FALSE(Opus().empty());
  const AudioCase& c = GetParam();
  StartAudio(c.capabilities);
  std::vector<Bytes> datagrams;
  for (int s : c.sent) datagrams.push_back(Datagram(static_cast<uint16_t>(s)));
  ASSERT_TRUE(SendAudio(datagrams));
  ASSERT_TRUE(WaitForAudio(LastDelivered(c.expected), kWaitMs))
      << Describe(SubmittedAudioPackets());
  // Waits until every sent datagram has been handled, so late or duplicate ones are accounted for
  // before the counts are read.
  ASSERT_TRUE(WaitAudioConsumed());

  std::vector<SubmittedAudio> packets = SubmittedAudioPackets();
  EXPECT_EQ(c.expected, Describe(packets));
  ExpectPayloadsMatch(packets);
  // Each gap marker in the expectation must match exactly one out-of-sequence log line.
  EXPECT_EQ(CountLogPrefix("Received OOS audio data"),
            static_cast<int>(std::count(c.expected.begin(), c.expected.end(), '_')));
  EXPECT_TRUE(EndedReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Impairments, AudioImpairmentTest, ::testing::ValuesIn(AudioCases()),
                         [](const ::testing::TestParamInfo<AudioCase>& info) {
                           return info.param.name;
                         });

TEST_F(MediaStreamTest, GapLogNamesTheExpectedAndTheReceivedNumber) {
  ASSERT_FALSE(Opus().empty());
  StartAudio();
  std::vector<Bytes> datagrams;
  for (int s : Join({Span(10, 11), Span(13, 30)})) datagrams.push_back(Datagram(static_cast<uint16_t>(s)));
  ASSERT_TRUE(SendAudio(datagrams));
  ASSERT_TRUE(WaitForAudio(30, kWaitMs));
  // With 12 missing, the log line names 12 as expected and 13 as received.
  EXPECT_EQ(1, CountLog("Received OOS audio data (expected 12, but got 13)\n"));
}

// --- The audio packet queue.

TEST_F(MediaStreamTest, FullAudioPacketQueueDropsEverythingWaitingAndTheRendererSeesOneGap) {
  ASSERT_FALSE(Opus().empty());
  StartAudio();
  // Holding packet 0 inside the renderer keeps later packets waiting in the queue.
  HoldNextSubmit();
  ASSERT_TRUE(SendAudio({Datagram(0)}));
  ASSERT_TRUE(WaitUntilSubmitHeld(kWaitMs)) << "packet 0 never reached the renderer";

  // 1 to 30 fill the queue's 30 places; 31 finds it full: all of them go.
  std::vector<Bytes> burst;
  for (int s = 1; s <= 31; s++) burst.push_back(Datagram(static_cast<uint16_t>(s)));
  ASSERT_TRUE(SendAudio(burst, false));
  ASSERT_TRUE(WaitAudioConsumed());
  // The overflow empties the queue instead of keeping the oldest 30.
  EXPECT_EQ(0, g_audioPacketQueue.size);

  std::vector<Bytes> after;
  for (int s = 32; s <= 40; s++) after.push_back(Datagram(static_cast<uint16_t>(s)));
  ASSERT_TRUE(SendAudio(after, false));
  ASSERT_TRUE(WaitAudioConsumed());
  ReleaseSubmit();
  ASSERT_TRUE(WaitForAudio(40, kWaitMs));
  // Packets 1 to 31 are gone, and the renderer sees them as one single gap before 32.
  EXPECT_EQ("0 _32 " + Range(32, 40), Describe(SubmittedAudioPackets()));
}

// --- Malformed and oversized datagrams.

TEST_F(MediaStreamTest, MalformedAndOversizedAudioDatagramsAreDroppedAndCounted) {
  ASSERT_FALSE(Opus().empty());
  StartAudio();
  std::vector<Bytes> bad;
  int countedBytes = 0;
  // Every length up to a bare RTP header (no payload to decode).
  for (size_t length = 0; length <= RTP_HEADER_LENGTH; length++) {
    Bytes datagram(length, 0x00);
    // The version byte and the audio payload type are valid, so only the length makes these
    // malformed.
    if (length > 0) datagram[0] = 0x80;
    if (length > 1) datagram[1] = RTP_AUDIO_PAYLOAD_TYPE;
    bad.push_back(datagram);
  }
  // Whole datagrams of another payload type, or with the marker bit.
  for (uint8_t type : {0xE1, 0x60, 0x66, 0x00}) {
    Bytes datagram = Datagram(5);
    datagram[RTP_OFFSET_PAYLOAD_TYPE] = type;
    bad.push_back(datagram);
  }
  // Malformed datagrams are still counted in the netflow bytes, at 42 bytes per datagram above
  // their length.
  for (const Bytes& datagram : bad) countedBytes += static_cast<int>(datagram.size()) + 42;
  // Taken before the oversized datagrams are appended, so they stay out of this count and out of
  // countedBytes.
  const long malformed = static_cast<long>(bad.size());
  for (size_t length : {251u, 1024u, 1472u}) bad.push_back(Bytes(length, 0x80));
  ASSERT_TRUE(SendAudio(bad));
  ASSERT_TRUE(WaitAudioConsumed());
  EXPECT_EQ(malformed, g_audioCounters.malformed);
  EXPECT_EQ(3, g_audioCounters.oversized);
  EXPECT_EQ(0, g_audioCounters.receiveErrors);
  EXPECT_TRUE(SubmittedAudioPackets().empty());

  std::vector<Bytes> good;
  for (int s = 0; s < 20; s++) {
    good.push_back(Datagram(static_cast<uint16_t>(s)));
    countedBytes += static_cast<int>(good.back().size()) + 42;
  }
  ASSERT_TRUE(SendAudio(good));
  ASSERT_TRUE(WaitForAudio(19, kWaitMs));
  // Bad input before them leaves no gap: the good run starts at 0 and comes through unbroken.
  EXPECT_EQ(Range(0, 19), Describe(SubmittedAudioPackets()));
  // The oversized datagrams are absent from the expected netflow bytes.
  EXPECT_EQ(countedBytes, NetflowBytes());
  EXPECT_TRUE(EndedReports().empty());
}

}  // namespace
