// The double's two side servers: their scripts in process, and over the wire what they answer
// to probes, polls and cursor requests, when they stay silent, drop a client or listen on a
// port that never answers.
#include <gtest/gtest.h>

#include <png.h>
#include <string.h>

#include "client_packets.h"
#include "cursor_pictures.h"
#include "malformed_replies.h"
#include "side_script.h"
#include "streamhost_fixture.h"

namespace {

// --- Scripts, in process.

TEST(SideScriptTest, ListsAnswerInOrderWithCountsAndTheLastEntryRepeats) {
  ReplyList<CursorReply> list;
  std::string error;
  // The count after * makes one entry answer several requests, so this script fills indices 0 and
  // 1 with solid, 2 with none, 3 with changing, and changing repeats from then on.
  ASSERT_TRUE(ParseCursorReplies("solid:00ff00:2x3*2,none,changing:4x4", &list, &error)) << error;
  struct Row {
    uint64_t index;
    CursorReplyKind kind;
    uint64_t within;
  };
  for (const Row& row : {Row{0, CursorReplyKind::kSolid, 0}, Row{1, CursorReplyKind::kSolid, 1},
                         Row{2, CursorReplyKind::kNone, 0}, Row{3, CursorReplyKind::kChanging, 0},
                         Row{9, CursorReplyKind::kChanging, 6}}) {
    SCOPED_TRACE(row.index);
    // Seeded with 99 so each row proves For overwrites within rather than leaving it.
    uint64_t within = 99;
    // within is how far the index sits into its entry's run: index 1 is the second solid, so 1;
    // index 9 is the seventh use of changing, which began at 3, so 9 - 3 = 6.
    const CursorReply& reply = list.For(row.index, &within);
    EXPECT_EQ(reply.kind, row.kind);
    EXPECT_EQ(within, row.within);
  }
  uint64_t within = 0;
  // The solid entry's text carries its colour and size: 00ff00 and 2x3 give colour 0x00ff00 and
  // height 3.
  EXPECT_EQ(list.For(0, &within).colour, 0x00ff00u);
  EXPECT_EQ(list.For(0, &within).height, 3);

  ReplyList<PollReply> empty;
  // An empty list has no entry to repeat, yet For must still return a reply for any index.
  EXPECT_EQ(empty.For(5, &within).kind, PollReplyKind::kEcho) << "unscripted polls are echoed";
}

TEST(SideScriptTest, RefusesEntriesItDoesNotUnderstand) {
  struct Case {
    // Captureless lambdas convert to this function pointer, so one table drives all three parsers,
    // each wrapped with a throwaway list.
    bool (*parse)(const std::string&, std::string*);
    const char* text;
  };
  auto probe = [](const std::string& t, std::string* e) {
    ReplyList<ProbeReply> l;
    return ParseProbeReplies(t, &l, e);
  };
  auto poll = [](const std::string& t, std::string* e) {
    ReplyList<PollReply> l;
    return ParsePollReplies(t, &l, e);
  };
  auto cursor = [](const std::string& t, std::string* e) {
    ReplyList<CursorReply> l;
    return ParseCursorReplies(t, &l, e);
  };
  const Case accepted[] = {
      {probe, "echo,echo:2500,none*3,disconnect,malformed:7"},
      {poll, "op:4.1:77,op:4.2,op:6,text:hello,text:hi:500,size:12000,bytes:0a0b,none"},
      {cursor, "arrow,solid:000000,changing,header:0100,body:00,padded:30000,malformed:1*50"},
  };
  for (const Case& c : accepted) {
    std::string error;
    EXPECT_TRUE(c.parse(c.text, &error)) << c.text << ": " << error;
  }
  // Each text breaks one rule of its form, e.g. an empty delay after the colon, a zero count, hex
  // with an odd digit count, a four-digit colour, a zero width, or an empty poll script.
  const Case refused[] = {
      {probe, "echo:"},        {probe, "echo:-1"},     {probe, "later"},
      {probe, "none*0"},       {probe, "malformed"},   {poll, "op:x"},
      {poll, "op:4.1.2"},      {poll, "size:27"},      {poll, "bytes:abc"},
      {poll, ""},              {cursor, "solid:ff00"}, {cursor, "solid:ff0000:0x1"},
      {cursor, "changing:4"},  {cursor, "header:zz"},  {cursor, "padded:x"},
  };
  for (const Case& c : refused) {
    std::string error;
    EXPECT_FALSE(c.parse(c.text, &error)) << c.text;
  }
}

TEST(MalformedRepliesTest, SameSeedSameAnswersAndEveryShortLengthFirst) {
  // Seed and index alone decide the packets, so the same pair always rebuilds the same malformed
  // reply.
  for (uint64_t n = 0; n < 200; ++n) {
    EXPECT_EQ(MalformedCursorReply(3, n), MalformedCursorReply(3, n)) << n;
    EXPECT_EQ(MalformedPollReply(3, n), MalformedPollReply(3, n)) << n;
  }
  // Headers of every length short of a whole one, each alone.
  for (uint64_t n = 0; n < 9; ++n) {
    Packets packets = MalformedCursorReply(3, n);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), n);
  }
  // Then a whole header with every short length of a picture.
  Packets tenth = MalformedCursorReply(3, 10);
  ASSERT_EQ(tenth.size(), 2u);
  EXPECT_EQ(tenth[0].size(), 9u);
  EXPECT_EQ(tenth[1].size(), 1u);
  // Poll answers of every length short of a whole text reply.
  for (uint64_t n = 0; n < 37; ++n) EXPECT_EQ(MalformedPollReply(3, n)[0].size(), n);
}

// --- Over the wire.

class StreamHostSideTest : public StreamHostTest {
 protected:
  // The network-delay probe, byte for byte as the client sends it.
  static Bytes Probe() { return FromHex("1002 10000000 64000000 0e640300"); }
  // ChecksTheClientsRequestsFieldByField alters the second and third words of this request and
  // cuts its last word to two bytes to draw bad:length,kind and bad:size.
  static Bytes CursorRequest() { return FromHex("1202 0000000c 00000000 00000000"); }
};

// Milliseconds from the performance counter: counter times 1000 over frequency, so 25,000,000
// ticks at 10,000,000 per second give 2500; only differences between two calls are used.
double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

TEST_F(StreamHostSideTest, EchoesProbesAfterTheirDelayDropsAndDisconnectsAsScripted) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(
      StartHost(&host, {L"--probe-reply", L"echo,echo:400,none,disconnect"}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.DelayPort()));

  ASSERT_TRUE(client.Send(Probe()));
  ClientEvent first = client.Wait(kReplyMs);
  ASSERT_EQ(first.kind, ClientEvent::kReceive);
  EXPECT_EQ(ToHex(first.bytes), ToHex(Probe()));

  double sent = Now();
  ASSERT_TRUE(client.Send(Probe()));
  ClientEvent second = client.Wait(kReplyMs);
  ASSERT_EQ(second.kind, ClientEvent::kReceive);
  // The bound sits 10 ms under the scripted 400 ms delay.
  EXPECT_GE(Now() - sent, 390.0) << "the echo came before its delay";

  ASSERT_TRUE(client.Send(Probe()));
  // Silence can only be shown by waiting, so this wait uses the shorter kSilenceMs.
  EXPECT_EQ(client.Wait(kSilenceMs).kind, ClientEvent::kNothing);
  ASSERT_TRUE(client.Send(Probe()));
  EXPECT_EQ(client.Wait(kReplyMs).kind, ClientEvent::kDisconnect);

  std::vector<RecordLine> record = host.WaitForRecord([](const std::vector<RecordLine>& r) {
    return !LinesOf(r, "side-disconnect").empty();
  });
  std::vector<RecordLine> probes = LinesOf(record, "probe");
  // All four probes are recorded, but the disconnect entry writes no probe-reply line, so only
  // three replies appear and the third is the none entry.
  ASSERT_EQ(probes.size(), 4u);
  for (const RecordLine& probe : probes) EXPECT_EQ(probe.Field("check"), "ok") << probe.text;
  std::vector<RecordLine> replies = LinesOf(record, "probe-reply");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].Field("after-ms"), "400");
  EXPECT_TRUE(replies[2].Has("none"));
  ASSERT_EQ(LinesOf(record, "side-connect").size(), 1u);
  EXPECT_EQ(LinesOf(record, "side-connect")[0].Field("channel"), "delay");
  EXPECT_EQ(LinesOf(record, "side-disconnecting")[0].Field("cause"), "script");
}

TEST_F(StreamHostSideTest, AnswersPollsWithScriptedOperations) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(
      &host, {L"--poll-reply", L"echo,op:4.1:77,op:4.3,text:hello,text:hi:500,size:12000,none"}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.DelayPort()));

  // Every answer starts with these 10 bytes; a text answer adds 2 kind bytes and four 4-byte
  // words, 28 bytes before its text.
  const std::string header = "1102 0000001c 00000005";
  struct Row {
    const char* what;
    std::string hex;  // empty: no answer
  };
  // Words are little-endian: op:4.1:77 gives 01000000 and 4d000000 (0x4d is 77), hello's length
  // word is 5 followed by five bytes, and hi:500 claims f4010000 (500) yet carries two bytes.
  const Row rows[] = {
      {"echo", header + "0400 00000000 00000000 00000000 00000000"},
      {"op 4.1", header + "0400 01000000 4d000000 00000000 00000000"},
      {"op 4.3", header + "0400 03000000 00000000 00000000 00000000"},
      {"text", header + "0800 00000000 00000000 00000000 05000000 68656c6c6f"},
      {"text claiming 500", header + "0800 00000000 00000000 00000000 f4010000 6869"},
      {"size 12000", ""},
      {"none", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(client.Send(OptionPacket(4, 0)));
    // Two rows have empty hex, but only none waits for silence; size 12000 does answer and is
    // checked apart.
    ClientEvent event = client.Wait(row.hex.empty() && strcmp(row.what, "none") == 0 ? kSilenceMs
                                                                                      : kReplyMs);
    if (strcmp(row.what, "none") == 0) {
      EXPECT_EQ(event.kind, ClientEvent::kNothing);
    } else if (strcmp(row.what, "size 12000") == 0) {
      ASSERT_EQ(event.kind, ClientEvent::kReceive);
      ASSERT_EQ(event.bytes.size(), 12000u);
      // Only the first 32 bytes are compared: the 28-byte header and 4 text bytes; the length word
      // c42e0000 is 11972, that is 12000 minus 28.
      EXPECT_EQ(ToHex(Bytes(event.bytes.begin(), event.bytes.begin() + 32)),
                ToHex(FromHex(header + "0800 00000000 00000000 00000000 c42e0000 61626364")));
    } else {
      ASSERT_EQ(event.kind, ClientEvent::kReceive);
      EXPECT_EQ(ToHex(event.bytes), ToHex(FromHex(row.hex)));
    }
  }
  std::vector<RecordLine> polls = LinesOf(host.Record(), "poll");
  // One poll line per row, the unanswered ones included.
  ASSERT_EQ(polls.size(), 7u);
  EXPECT_EQ(polls[0].Field("option"), "4");
  EXPECT_EQ(polls[0].Field("check"), "ok");
}

// A PNG as the test reads it: size and the colour of its first pixel.
struct Picture {
  int width = 0;
  int height = 0;
  uint32_t firstPixel = 0;  // 0xRRGGBB
};

bool DecodeForTest(const Bytes& bytes, Picture* picture) {
  // The simplified libpng API needs the struct zeroed and its version set before begin_read fills
  // in width and height.
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Asking for RGB makes every pixel 3 bytes, so PNG_IMAGE_SIZE sizes the buffer and a row stride
  // of 0 means tightly packed rows.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  // The first three bytes pack into 0xRRGGBB, so green 00 ff 00 gives 0x00ff00.
  picture->firstPixel = (pixels[0] << 16) | (pixels[1] << 8) | pixels[2];
  return true;
}

TEST_F(StreamHostSideTest, AnswersCursorRequestsWithHeaderAndPicture) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(
      &host, {L"--cursor-reply", L"solid:00ff00:2x3,changing:4x4*2,header:01000000000000000000,"
                                 L"padded:30000,none,disconnect"}));
  ControlClient client;
  ASSERT_NO_FATAL_FAILURE(Connect(&client, "127.0.0.1", host.CursorPort()));

  // Every reply arrives as two messages, the header first and the PNG body second; any other event
  // fails the request.
  auto request = [&](Bytes* header, Bytes* body) {
    if (!client.Send(CursorRequest())) return false;
    ClientEvent first = client.Wait(kReplyMs);
    ClientEvent second = client.Wait(kReplyMs);
    if (first.kind != ClientEvent::kReceive || second.kind != ClientEvent::kReceive) return false;
    *header = first.bytes;
    *body = second.bytes;
    return true;
  };
  Bytes header, body;
  Picture picture;
  ASSERT_TRUE(request(&header, &body));
  ASSERT_TRUE(DecodeForTest(body, &picture));
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.height, 3);
  EXPECT_EQ(picture.firstPixel, 0x00ff00u);
  // The 9-byte header is a 1, then 2 and 3 little-endian for the 2x3 picture, then a little-endian
  // 16-bit body length in bytes 7 and 8.
  ASSERT_EQ(header.size(), 9u);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(ToHex(Bytes(header.begin() + 1, header.begin() + 7)), "020003000000");
  EXPECT_EQ(header[7] | (header[8] << 8), static_cast<int>(body.size()));

  uint32_t colours[2] = {};
  // The changing entry answers twice with 4-pixel-wide pictures whose first pixels differ and are
  // not black.
  for (uint32_t& colour : colours) {
    ASSERT_TRUE(request(&header, &body));
    ASSERT_TRUE(DecodeForTest(body, &picture));
    EXPECT_EQ(picture.width, 4);
    colour = picture.firstPixel;
    EXPECT_NE(colour, 0u) << "never black";
  }
  EXPECT_NE(colours[0], colours[1]);

  ASSERT_TRUE(request(&header, &body));
  // The scripted bytes replace the header while a picture still follows it.
  EXPECT_EQ(ToHex(header), "01000000000000000000");
  ASSERT_TRUE(DecodeForTest(body, &picture));
  EXPECT_EQ(picture.firstPixel, 0xff0000u);

  ASSERT_TRUE(request(&header, &body));
  // The body is padded to exactly 30000 bytes and the PNG in front of the padding must still
  // decode.
  EXPECT_EQ(body.size(), 30000u);
  EXPECT_TRUE(DecodeForTest(body, &picture)) << "a picture with zeros behind it";

  ASSERT_TRUE(client.Send(CursorRequest()));
  EXPECT_EQ(client.Wait(kSilenceMs).kind, ClientEvent::kNothing);
  ASSERT_TRUE(client.Send(CursorRequest()));
  EXPECT_EQ(client.Wait(kReplyMs).kind, ClientEvent::kDisconnect);

  std::vector<RecordLine> record = host.WaitForRecord([](const std::vector<RecordLine>& r) {
    return !LinesOf(r, "side-disconnect").empty();
  });
  std::vector<RecordLine> requests = LinesOf(record, "cursor-request");
  // Every request is recorded, including the ones answered with silence and with a disconnect.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].Field("check"), "ok");
  EXPECT_EQ(LinesOf(record, "side-connect")[0].Field("channel"), "cursor");
  EXPECT_EQ(LinesOf(record, "side-disconnect")[0].Field("channel"), "cursor");
}

TEST_F(StreamHostSideTest, ChecksTheClientsRequestsFieldByField) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {}));
  ControlClient delay, cursor;
  ASSERT_NO_FATAL_FAILURE(Connect(&delay, "::1", host.DelayPort()));
  ASSERT_NO_FATAL_FAILURE(Connect(&cursor, "127.0.0.1", host.CursorPort()));
  // This probe's second word is 65000000 where Probe() has 64000000, and the poll asks for option
  // 3 instead of 4.
  ASSERT_TRUE(delay.Send(FromHex("1002 10000000 65000000 0e640300")));
  ASSERT_TRUE(delay.Send(OptionPacket(3, 0)));
  // Two fields wrong at once are reported together, comma-separated, in one check.
  ASSERT_TRUE(cursor.Send(FromHex("1202 0000000d 00000001 00000000")));
  // Two bytes short of the 14-byte request, so the size check fails.
  ASSERT_TRUE(cursor.Send(FromHex("1202 0000000c 00000000 0000")));
  std::vector<RecordLine> record = host.WaitForRecord([](const std::vector<RecordLine>& r) {
    return LinesOf(r, "cursor-request").size() >= 2 && !LinesOf(r, "poll").empty() &&
           !LinesOf(r, "probe").empty();
  });
  EXPECT_EQ(LinesOf(record, "probe")[0].Field("check"), "bad:second");
  EXPECT_EQ(LinesOf(record, "poll")[0].Field("check"), "bad:option");
  ASSERT_EQ(LinesOf(record, "cursor-request").size(), 2u);
  EXPECT_EQ(LinesOf(record, "cursor-request")[0].Field("check"), "bad:length,kind");
  EXPECT_EQ(LinesOf(record, "cursor-request")[1].Field("check"), "bad:size");
  std::vector<RecordLine> connects = LinesOf(record, "side-connect");
  ASSERT_EQ(connects.size(), 2u);
  // The delay client connected first, over ::1, so the first side-connect is ipv6.
  EXPECT_EQ(connects[0].Field("family"), "ipv6");
}

TEST_F(StreamHostSideTest, ASilentServerHoldsItsPortAndNeverAnswers) {
  HostUnderTest host;
  ASSERT_NO_FATAL_FAILURE(StartHost(&host, {L"--delay-server", L"silent"}));
  // A silent server still binds its port, so a port number is reported even though no client gets
  // through.
  EXPECT_NE(host.DelayPort(), 0);
  ControlClient client;
  std::string error;
  // The connect to the silent port is expected to fail.
  EXPECT_FALSE(client.Connect("127.0.0.1", host.DelayPort(), &error, 0, 1500));
  ControlClient cursor;
  ASSERT_NO_FATAL_FAILURE(Connect(&cursor, "127.0.0.1", host.CursorPort()));
  ASSERT_TRUE(cursor.Send(CursorRequest()));
  EXPECT_EQ(cursor.Wait(kReplyMs).kind, ClientEvent::kReceive) << "the other server answers";
  std::vector<RecordLine> record = host.WaitForRecord(
      [](const std::vector<RecordLine>& r) { return !LinesOf(r, "side-connect").empty(); });
  // Only the cursor channel records a side-connect; the silent server records no connection.
  ASSERT_EQ(LinesOf(record, "side-connect").size(), 1u);
  EXPECT_EQ(LinesOf(record, "side-connect")[0].Field("channel"), "cursor");
}

}  // namespace
