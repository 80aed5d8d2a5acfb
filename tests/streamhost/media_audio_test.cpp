// The double's audio stream and the pings it reads on both media ports.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "media_fixture.h"

namespace {

using StreamHostAudioTest = StreamHostMediaTest;

const wchar_t kTone[] = L"tone_opus.raw";

uint64_t Us(const RecordLine& line) { return strtoull(line.Field("us").c_str(), nullptr, 10); }

// Starts the sequence 36 numbers below the 16-bit wrap so the run crosses it. Packet i has
// sequence (65500 + i) mod 65536 and timestamp 240*i. With --loop, the payloads repeat the clip
// from its first packet.
TEST_F(StreamHostAudioTest, SendsTheOpusPacketsInOrderEvery5MsAcrossTheWrap) {
  std::vector<Bytes> packets = LoadFixtureOpus(kTone);
  ASSERT_GT(packets.size(), 100u);
  const uint16_t first = 65500;
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--audio-opus", FixturePath(kTone), L"--loop",
                                            L"--audio-first-seq", std::to_wstring(first)}));
  MediaClient client;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
  ASSERT_TRUE(client.Ping(host.AudioPort()));
  const size_t count = packets.size() + 20;  // into the second pass
  std::vector<Bytes> datagrams = client.ReceiveUntil(count, 20000);
  ASSERT_EQ(datagrams.size(), count);

  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    RtpView view = ReadAudio(datagrams[i]);
    ASSERT_TRUE(view.complete);
    ASSERT_EQ(view.byte0, 0x80);
    ASSERT_EQ(view.byte1, 0x61) << "payload type 97, no marker";
    ASSERT_EQ(view.sequence, static_cast<uint16_t>(first + i));
    // 240 per packet is 5 ms at Opus's 48 kHz clock.
    ASSERT_EQ(view.timestamp, 240u * i);
    ASSERT_EQ(view.ssrc, ReadAudio(datagrams[0]).ssrc);
    ASSERT_TRUE(view.payload == packets[i % packets.size()]);
  }

  std::vector<RecordLine> record = host.WaitForRecord(
      [&](const std::vector<RecordLine>& r) { return SendsOf(r, "audio").size() >= count; });
  std::vector<RecordLine> sends = SendsOf(record, "audio");
  ASSERT_GE(sends.size(), count);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(sends[i].Field("packet"), std::to_string(i % packets.size()));
    ASSERT_EQ(sends[i].Field("length"), std::to_string(datagrams[i].size()));
  }
  // One packet per 5 ms from the stream's start, never sooner.
  std::vector<RecordLine> starts = LinesOf(record, "start");
  ASSERT_EQ(starts.size(), 1u);
  // The last send must come no earlier than (count-1)*5 ms after the start line, less 100 us of
  // slack.
  EXPECT_GE(Us(sends[count - 1]) - Us(starts[0]), (count - 1) * 5000ull - 100);
}

TEST_F(StreamHostAudioTest, AudioEndsAfterTheLastPacketWithoutLoop) {
  std::vector<Bytes> packets = LoadFixtureOpus(kTone);
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--audio-opus", FixturePath(kTone)}));
  MediaClient client;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&client));
  ASSERT_TRUE(client.Ping(host.AudioPort()));
  // With no count limit, receiving ends after 1000 ms of silence, so exactly the clip's packets
  // must have arrived.
  std::vector<Bytes> datagrams = client.ReceiveUntil(SIZE_MAX, 20000, 1000);
  ASSERT_EQ(datagrams.size(), packets.size());
  EXPECT_TRUE(ReadAudio(datagrams.back()).payload == packets.back());
  std::vector<RecordLine> ends = LinesOf(host.Record(), "end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].Field("packets"), std::to_string(packets.size()));
}

// Every datagram on a media port is recorded; only a ping starts the stream, to its source.
TEST_F(StreamHostAudioTest, RecordsEveryPingAndStreamsOnlyAfterARealOne) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(
      &host, {L"--video-clip", FixturePath(L"testpattern_h264.264"), L"--audio-opus",
              FixturePath(kTone)}));
  MediaClient video, audio;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&video));
  ASSERT_NO_FATAL_FAILURE(OpenClient(&audio));

  // Each bad ping breaks one check: the magic word, the 32-byte size, a token longer than ten
  // bytes, or a nonzero padding byte.
  Bytes notPing = PingBytes("ABCDEFGHIJ");
  notPing[1] = 'O';  // "PONG"
  Bytes shortPing = PingBytes("AB");
  shortPing.resize(20);
  Bytes longToken = PingBytes("ABCDEFGHIJK");
  Bytes dirty = PingBytes("AB");
  dirty[31] = 1;
  struct Case {
    MediaClient* client;
    uint16_t port;
    Bytes bytes;
    const char* stream;
    const char* token;
    const char* check;
  };
  // The record shows the token in hex, or "-" when the magic word is wrong.
  const Case cases[] = {
      {&video, host.VideoPort(), notPing, "video", "-", "bad:magic"},
      {&audio, host.AudioPort(), shortPing, "audio", "4142", "bad:size"},
      {&audio, host.AudioPort(), longToken, "audio", "4142434445464748494a4b", "bad:token"},
      {&audio, host.AudioPort(), dirty, "audio", "4142", "bad:padding"},
      {&video, host.VideoPort(), PingBytes("ABCDEFGHIJ"), "video", "4142434445464748494a", "ok"},
  };
  for (const Case& c : cases) ASSERT_TRUE(c.client->SendRaw(c.port, c.bytes));
  std::vector<RecordLine> record = host.WaitForRecord(
      [&](const std::vector<RecordLine>& r) { return LinesOf(r, "ping").size() >= 5; });
  std::vector<RecordLine> pings = LinesOf(record, "ping");
  ASSERT_EQ(pings.size(), 5u);
  // Per port the order holds; across the two ports it need not.
  for (const Case& c : cases) {
    bool found = false;
    for (const RecordLine& ping : pings) {
      if (ping.Field("stream") == c.stream && ping.Field("token") == c.token &&
          ping.Field("check") == c.check) {
        found = true;
        EXPECT_EQ(ping.Field("length"), std::to_string(c.bytes.size()));
        EXPECT_EQ(ping.Field("address"), "127.0.0.1");
        // The recorded address and port are the client socket's own, the place the host streams
        // back to.
        EXPECT_EQ(ping.Field("port"), std::to_string(c.client->LocalPort()));
        EXPECT_FALSE(ping.Field("us").empty());
      }
    }
    EXPECT_TRUE(found) << c.stream << " " << c.check;
  }

  // The video socket got a real ping and streams; the audio socket only malformed "PING"s,
  // which also tell where the client listens.
  Bytes datagram;
  ASSERT_TRUE(video.Receive(&datagram, 5000));
  // The video stream starts at sequence 0.
  EXPECT_EQ(ReadVideo(datagram).sequence, 0);
  ASSERT_TRUE(audio.Receive(&datagram, 5000));
  EXPECT_EQ(ReadAudio(datagram).byte1, 0x61);

  // A datagram that is not a ping starts nothing.
  HostUnderTest quiet;
  ASSERT_NO_FATAL_FAILURE(StartHost(&quiet, {L"--audio-opus", FixturePath(kTone)}));
  MediaClient other;
  ASSERT_NO_FATAL_FAILURE(OpenClient(&other));
  ASSERT_TRUE(other.SendRaw(quiet.AudioPort(), notPing));
  // Nothing comes back within the silence window; a real ping from the same socket then starts
  // audio.
  EXPECT_FALSE(other.Receive(&datagram, kSilenceMs));
  ASSERT_TRUE(other.Ping(quiet.AudioPort()));
  EXPECT_TRUE(other.Receive(&datagram, 5000));
}

}  // namespace
