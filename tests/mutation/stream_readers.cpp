/*
 * Drives the streaming client's receive-path functions with mutated datagrams and replies and
 * checks what they pass on. The video and audio feeds place each datagram at a guard and hand it
 * to HandleVideoDatagram or HandleAudioDatagram. They receive units or payloads through callback
 * tables that the Begin functions swap in and the End functions restore. The callbacks reach the
 * current MutationFeed through g_feed, which is set only while a feed runs. The handshake and
 * special-option feeds copy one reply and compare the client's result with the input's own bytes.
 * The exported Audio wrappers let another test reuse the audio feed with an AudioPayloadSink.
 */
#include "stream_readers.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "audio_stream.h"
#include "blocking_queue.h"
#include "connection.h"
#include "control_packet.h"
#include "control_stream.h"
#include "decode_unit.h"
#include "depacketizer.h"
#include "handshake.h"
#include "live_allocations.h"
#include "media_datagrams.h"
#include "rtp_packet.h"
#include "udp_ping.h"
#include "video_stream.h"

namespace {

// The decoder and renderer callbacks take no feed argument. Each feed sets this on entry and
// clears it on exit, and the callbacks dereference it unchecked.
MutationFeed* g_feed = nullptr;

// --- Video datagrams: HandleVideoDatagram, as the receive thread calls it, with the decoder
// table taking units on the receive path. The buffer's FrameQueueEntry lies in the guarded
// slot in front of the datagram, which itself ends at the guard.

const uint16_t kVideoSequences[] = {100, 65530, 0};
// Bytes of all units of the current input, compared in FeedVideo with the bytes of all its
// datagrams.
uint64_t g_unitBytes = 0;

// Walks the unit's fragment list, stopping after 65536 fragments so that a cyclic list is reported
// instead of looping. Each fragment's bytes must sit right behind its record, and the lengths must
// add up to totalLength.
int CheckUnit(DecodeUnit* unit) {
  uint32_t total = 0;
  uint32_t sum = 0;
  size_t count = 0;
  for (NalFragment* fragment = unit->fragments; fragment != nullptr; fragment = fragment->next) {
    if (++count > 65536) {
      g_feed->Fail("a unit's fragment list does not end");
      break;
    }
    if (fragment->data != reinterpret_cast<unsigned char*>(fragment + 1)) {
      g_feed->Fail("a fragment's bytes are not behind its record");
    }
    if (fragment->length == 0) g_feed->Fail("an empty fragment");
    if (fragment->bufferType > BUFFER_TYPE_VPS) g_feed->Fail("a fragment of no buffer type");
    for (uint32_t i = 0; i < fragment->length; i++) sum = sum * 31 + fragment->data[i];
    total += fragment->length;
  }
  if (total != unit->totalLength) g_feed->Fail("a unit's total length is not that of its fragments");
  if (unit->fragments != nullptr &&
      unit->frameType != (unit->fragments->bufferType != BUFFER_TYPE_PICDATA ? 1u : 0u)) {
    g_feed->Fail("a unit's frame type does not follow its first fragment");
  }
  g_unitBytes += total;
  g_feed->Count("units");
  // Now and then the decoder refuses a frame, as a decoder does.
  if (sum % 13 != 0) return 0;
  g_feed->Count("refused");
  return -1;
}

DecoderRendererCallbacks g_savedDecoder;

void BeginVideoWith(int capabilities) {
  UseCountingAllocators();
  // The client's table is saved whole so that EndVideo restores it exactly.
  g_savedDecoder = g_decoderCallbacks;
  g_decoderCallbacks = DecoderRendererCallbacks{};
  g_decoderCallbacks.submit = CheckUnit;
  // Whether CAPABILITY_DIRECT_SUBMIT is set decides if units go straight to CheckUnit or through
  // g_decodeUnitQueue.
  g_decoderCallbacks.capabilities = capabilities;
  InitVideoStream();
}

void BeginVideo() { BeginVideoWith(CAPABILITY_DIRECT_SUBMIT); }
void BeginQueuedVideo() { BeginVideoWith(0); }

void EndVideo() {
  CleanupVideoStream();
  g_decoderCallbacks = g_savedDecoder;
  UseDefaultAllocators();
}

// Cleaning up and initializing again gives every input a fresh video stream.
void ResetVideo() {
  CleanupVideoStream();
  InitVideoStream();
}

std::vector<ChunkedInput> VideoCorpus() {
  struct Clip {
    const char* stream;
    const char* index;
    size_t units;
    VideoLayout layout;
  } clips[] = {
      {"testpattern_h264.264", "testpattern_h264.index.txt", 4, {1, kVideoSequences[0], 400, true, false}},
      {"testpattern_h264.264", "testpattern_h264.index.txt", 3, {1, kVideoSequences[1], 700, false, true}},
      {"testpattern_hevc.265", "testpattern_hevc.index.txt", 3, {1, kVideoSequences[2], 500, true, false}},
  };
  std::vector<ChunkedInput> corpus;
  for (const Clip& clip : clips) {
    std::vector<AccessUnit> units = LoadClip(clip.stream, clip.index);
    // A clip with too few access units yields an empty corpus for the whole reader.
    if (units.size() < clip.units) return {};
    ChunkedInput input;
    VideoLayout layout = clip.layout;
    for (size_t i = 0; i < clip.units; i++) {
      for (Bytes& datagram : VideoDatagrams(units[i].bytes, layout)) input.chunks.push_back(datagram);
      // Advances the first sequence by the number of datagrams in the input so far. The uint16
      // cast wraps it, so the clip starting at 65530 crosses zero.
      layout.firstSequence = static_cast<uint16_t>(layout.firstSequence + input.chunks.size());
      layout.frameNumber++;
    }
    corpus.push_back(input);
  }
  return corpus;
}

MutationShape VideoShape() {
  MutationShape shape;
  shape.maxChunkBytes = VIDEO_DATAGRAM_CAPACITY;  // the receive takes no more
  shape.maxChunks = 256;
  shape.maxInputBytes = 256 * VIDEO_DATAGRAM_CAPACITY;
  // Start codes and the NAL headers the depacketizer looks for.
  shape.tokens = {std::string("\0\0\1", 3), std::string("\0\0\0\1", 4), std::string("\0\0\0", 3),
                  std::string("\0\0\0\1\x67", 5), std::string("\0\0\0\1\x40", 5),
                  std::string("\0\0\0\1\x65", 5), std::string("\0\0\0\1\x26", 5)};
  return shape;
}

// The decoder thread's part, when units are queued: every unit waiting is submitted, and a
// refusal goes back to the depacketizer as the decoder thread sends it.
void TakeQueuedUnits() {
  void* data = nullptr;
  // Drains until the queue reports nothing more. Each unit is checked, then freed. A refusal asks
  // for a key frame, as the decoder thread would.
  while (BlockingQueuePoll(&g_decodeUnitQueue, &data) == BLOCKING_QUEUE_OK) {
    DecodeUnit* unit = static_cast<DecodeUnit*>(data);
    int result = CheckUnit(unit);
    FreeDecodeUnit(unit);
    if (result == -1) RequestKeyFrameForDecoder();
  }
}

void FeedVideo(const ChunkedInput& input, MutationFeed& feed) {
  g_feed = &feed;
  g_unitBytes = 0;
  const bool queued = (g_decoderCallbacks.capabilities & CAPABILITY_DIRECT_SUBMIT) == 0;
  // The decoder thread comes by now and then, so that units pile up and the queue overflows.
  MutationRandom decoder(feed.Index());
  uint64_t datagramBytes = 0;
  for (const Bytes& chunk : input.chunks) {
    uint8_t* datagram = feed.Guarded(chunk);
    if (datagram == nullptr) break;
    // The guarded slot's start, in front of the datagram, serves as the datagram's
    // FrameQueueEntry.
    FrameQueueEntry* entry = reinterpret_cast<FrameQueueEntry*>(feed.SlotStart(datagram));
    datagramBytes += chunk.size();
    // A true result is passed to feed.HandOver, which is told the client kept this datagram.
    if (HandleVideoDatagram(datagram, static_cast<int>(chunk.size()), entry)) feed.HandOver(datagram);
    if (queued && decoder.Chance(10)) TakeQueuedUnits();
  }
  // A last drain checks units still queued before the byte totals are compared.
  if (queued) TakeQueuedUnits();
  // Units are built from datagram bytes, so they can never hold more than all the datagrams
  // together.
  if (g_unitBytes > datagramBytes) feed.Fail("the units carry more bytes than the datagrams");
  g_feed = nullptr;
}

// --- Audio datagrams: HandleAudioDatagram with the renderer table taking packets on the
// receive path. The buffer is the thread's AudioPacketBuffer, ending at the guard; the
// datagram's bytes past those received are filled with a mark, and every payload handed on
// must lie within the bytes received.

const uint8_t kUnreceived = 0xA5;
// Maps each placed datagram's start to its received length. It lets CheckAudioPayload find the
// datagram a payload came from and is cleared by ResetAudio.
std::map<const uint8_t*, int> g_received;  // datagram -> bytes received, for this input
// A fake clock, advanced 5 ms per datagram by FeedAudio and read by the reorder queue through
// AudioClock.
uint64_t g_clockMs = 0;
const AudioPayloadSink* g_audioSink = nullptr;

uint64_t AudioClock() { return g_clockMs; }

void CheckAudioPayload(const unsigned char* payload, int length, unsigned short) {
  if (payload == nullptr) {
    if (length != 0) g_feed->Fail("a gap marked with a length");
    g_feed->Count("gaps");
    return;
  }
  // upper_bound and one step back find the datagram with the highest start at or below the
  // payload. The payload must begin exactly RTP_HEADER_LENGTH bytes in and end within the bytes
  // received.
  auto at = g_received.upper_bound(payload);
  if (at == g_received.begin()) {
    g_feed->Fail("a payload outside every datagram");
    return;
  }
  --at;
  const uint8_t* datagram = at->first;
  if (payload != datagram + RTP_HEADER_LENGTH || length <= 0 ||
      payload + length > datagram + at->second) {
    g_feed->Fail("a payload that is not the bytes received behind the header");
    return;
  }
  uint32_t sum = 0;
  for (int i = 0; i < length; i++) sum += payload[i];
  (void)sum;
  g_feed->Count("payloads");
}

void TakeAudioPayload(const unsigned char* payload, int length, unsigned short sequence) {
  CheckAudioPayload(payload, length, sequence);
  // The sink, when one is set, sees each payload only after the checks.
  if (g_audioSink != nullptr) g_audioSink->take(payload, length, sequence, *g_feed);
}

AudioRendererCallbacks g_savedAudio;

void ResetAudio() {
  CleanupAudioStream();
  InitializeAudioStream();
  // The clock is installed after InitializeAudioStream, so the freshly set-up reorder queue reads
  // the fake time, which restarts at 0.
  g_reorderQueue.now = AudioClock;
  g_clockMs = 0;
  g_received.clear();
  if (g_audioSink != nullptr) g_audioSink->reset();
}

void BeginAudio() {
  g_savedAudio = g_audioCallbacks;
  g_audioCallbacks = AudioRendererCallbacks{};
  g_audioCallbacks.submitPacket = TakeAudioPayload;
  // Direct submit makes HandleAudioDatagram hand payloads to TakeAudioPayload within the same
  // call.
  g_audioCallbacks.capabilities = CAPABILITY_DIRECT_SUBMIT;
  InitializeAudioStream();
}

void EndAudio() {
  CleanupAudioStream();
  g_audioCallbacks = g_savedAudio;
  g_audioSink = nullptr;
}

std::vector<ChunkedInput> AudioCorpus() {
  std::vector<Bytes> opus = LoadOpusPackets("tone_opus.raw");
  if (opus.size() < 40) return {};
  std::vector<ChunkedInput> corpus;
  // The second start sequence wraps past 65535 within the 24 datagrams.
  const uint16_t kFirst[] = {1000, 65525};
  for (uint16_t first : kFirst) {
    ChunkedInput input;
    for (uint16_t i = 0; i < 24; i++) {
      input.chunks.push_back(AudioDatagram(static_cast<uint16_t>(first + i), opus[i]));
    }
    corpus.push_back(input);
  }
  // As a network delivers them: one late, one lost.
  ChunkedInput shaken = corpus[0];
  // The third input is the first with datagrams 5 and 7 swapped and the one now at position 12
  // removed.
  std::swap(shaken.chunks[5], shaken.chunks[7]);
  shaken.chunks.erase(shaken.chunks.begin() + 12);
  corpus.push_back(shaken);
  return corpus;
}

MutationShape AudioShape() {
  MutationShape shape;
  shape.maxChunkBytes = AUDIO_DATAGRAM_CAPACITY;
  shape.maxChunks = 128;
  shape.maxInputBytes = 128 * AUDIO_DATAGRAM_CAPACITY;
  return shape;
}

void FeedAudio(const ChunkedInput& input, MutationFeed& feed) {
  g_feed = &feed;
  for (const Bytes& chunk : input.chunks) {
    Bytes buffer(sizeof(AudioPacketBuffer), 0);
    std::copy(chunk.begin(), chunk.end(), buffer.begin());
    // Bytes from the chunk's end up to AUDIO_DATAGRAM_CAPACITY are set to kUnreceived, and the
    // rest of the buffer stays zero. AudioShape keeps chunks within the capacity.
    std::fill(buffer.begin() + chunk.size(), buffer.begin() + AUDIO_DATAGRAM_CAPACITY, kUnreceived);
    uint8_t* placed = feed.Guarded(buffer);
    if (placed == nullptr) break;
    g_received[placed] = static_cast<int>(chunk.size());
    AudioPacketBuffer* packet = reinterpret_cast<AudioPacketBuffer*>(placed);
    // A packet every 5 ms: the reorder queue's 40-ms limit comes into play.
    g_clockMs += 5;
    // The packet pointer is passed by address. When the client keeps the buffer it sets the
    // pointer to null, and the feed is told through HandOver.
    bool goOn = HandleAudioDatagram(&packet, static_cast<int>(chunk.size()));
    if (packet == nullptr) feed.HandOver(placed);
    // A false result would stop the receive thread, which no datagram's content should cause.
    if (!goOn) {
      feed.Fail("the receive thread was told to end");
      break;
    }
    if (g_audioSink != nullptr) g_audioSink->afterDatagram(feed);
  }
  if (g_audioSink != nullptr) g_audioSink->afterInput(feed);
  g_feed = nullptr;
}

// --- The handshake reply: copied when it is a reply's size, its token then carried by the
// pings, its HEVC answer and a refusal read from it.

std::vector<ChunkedInput> HandshakeCorpus() {
  // Replies cover an ordinary token, a token followed by zero bytes, and one beginning with "fail"
  // for the refusal check.
  const char* replies[] = {"0123456789" "1" "x", "ABCDEFGHIJ" "0" "\x00", "fail000000" "1" "1",
                           "token\x00\x00\x00\x00\x00" "1" "\x00"};
  std::vector<ChunkedInput> corpus;
  for (const char* reply : replies) {
    corpus.push_back(ChunkedInput{{Bytes(reply, reply + HANDSHAKE_REPLY_SIZE)}});
  }
  return corpus;
}

MutationShape HandshakeShape() {
  MutationShape shape;
  shape.maxChunkBytes = 64;
  shape.maxChunks = 4;
  shape.maxInputBytes = 64;
  return shape;
}

void FeedHandshake(const ChunkedInput& input, MutationFeed& feed) {
  const Bytes whole = JoinChunks(input);
  // The input and the reply buffer each end at their own guard, so reading past either shows.
  const uint8_t* data = feed.Guarded(whole);
  uint8_t* reply = feed.Guarded(Bytes(HANDSHAKE_REPLY_SIZE, 0));
  if (data == nullptr || reply == nullptr) return;
  if (!CopyHandshakeReply(data, whole.size(), reply)) {
    // A reply is taken exactly when it is HANDSHAKE_REPLY_SIZE bytes long, and refused otherwise.
    if (whole.size() == HANDSHAKE_REPLY_SIZE) feed.Fail("a reply of the right size was not taken");
    return;
  }
  if (whole.size() != HANDSHAKE_REPLY_SIZE) feed.Fail("a reply of another size was taken");
  feed.Count("taken");
  TakeHandshakeReply(reply);
  // The expected token is the reply's bytes up to its first zero, at most
  // HANDSHAKE_REPLY_TOKEN_SIZE. g_sessionToken must match it and have a zero at that size.
  size_t tokenLength = strnlen(reinterpret_cast<const char*>(data), HANDSHAKE_REPLY_TOKEN_SIZE);
  if (g_sessionToken[HANDSHAKE_REPLY_TOKEN_SIZE] != '\0' ||
      memcmp(g_sessionToken, data, tokenLength) != 0 || strlen(g_sessionToken) != tokenLength) {
    feed.Fail("the token is not the reply's first bytes up to a zero");
  }
  if (g_serverHevc != (data[HANDSHAKE_REPLY_OFFSET_HEVC] == HANDSHAKE_REPLY_HEVC ? 1 : 0)) {
    feed.Fail("the HEVC answer is not the reply's byte 10");
  }
  // A refusal must be reported exactly when the reply begins with "fail".
  if (IsRefusedSessionToken() != (memcmp(data, "fail", 4) == 0)) feed.Fail("a refusal misread");
  if (g_serverHevc) feed.Count("HEVC");
  uint8_t* ping = feed.Guarded(Bytes(PING_DATAGRAM_LENGTH, 0xEE));
  if (ping == nullptr) return;
  BuildPingDatagram(g_sessionToken, ping);
  // The expected ping is the magic, then the token at PING_OFFSET_TOKEN, with zeros elsewhere. The
  // 0xEE fill makes any byte BuildPingDatagram leaves unwritten differ.
  Bytes expected(PING_DATAGRAM_LENGTH, 0);
  memcpy(expected.data(), kPingMagic, PING_MAGIC_LENGTH);
  memcpy(expected.data() + PING_OFFSET_TOKEN, data, tokenLength);
  if (memcmp(ping, expected.data(), PING_DATAGRAM_LENGTH) != 0) feed.Fail("the ping does not carry the token");
}

void ResetHandshake() {
  // Clears the token and HEVC answer so one input's reply cannot satisfy the next input's checks.
  // The same function also ends the reader.
  memset(g_sessionToken, 0, sizeof g_sessionToken);
  g_serverHevc = 0;
}

// --- Replies to special options: kept up to the reply buffer's size, never past it.

std::vector<ChunkedInput> SpecialOptionCorpus() {
  struct Reply {
    uint16_t option;
    uint32_t value;
    size_t size;
  } replies[] = {{SPECIAL_OPTION_GAME_MODE, GAME_MODE_3D, 28},
                 {SPECIAL_OPTION_GAME_MODE, GAME_MODE_2D, 28},
                 {SPECIAL_OPTION_BITRATE, 20000000, 28},
                 {SPECIAL_OPTION_POLL_SERVER_OPERATION, 0, 28},
                 {SPECIAL_OPTION_BITRATE, 8000000, 300}};
  std::vector<ChunkedInput> corpus;
  for (const Reply& reply : replies) {
    // Each reply is a zeroed packet of its size with a control header, a little-endian option and
    // a little-endian value. The 300-byte one is much longer than the 28-byte others.
    Bytes packet(reply.size, 0);
    WriteControlHeader(packet.data(), CONTROL_PACKET_SPECIAL_OPTION);
    PutLe16(packet.data() + SPECIAL_OPTION_OFFSET_OPTION, reply.option);
    PutLe32(packet.data() + SPECIAL_OPTION_OFFSET_VALUE, reply.value);
    corpus.push_back(ChunkedInput{{packet}});
  }
  return corpus;
}

MutationShape SpecialOptionShape() {
  MutationShape shape;
  shape.maxChunkBytes = 1024;
  shape.maxChunks = 4;
  shape.maxInputBytes = 1024;
  // Lets LENGTH_FIELD set the header's 4-byte big-endian length, counted over the whole chunk.
  shape.lengthFields = {{CONTROL_HEADER_OFFSET_LENGTH, 4, true, 0}};
  return shape;
}

void FeedSpecialOption(const ChunkedInput& input, MutationFeed& feed) {
  const Bytes whole = JoinChunks(input);
  const uint8_t* data = feed.Guarded(whole);
  uint8_t* reply = feed.Guarded(Bytes(SPECIAL_OPTION_REPLY_CAPACITY, 0));
  if (data == nullptr || reply == nullptr) return;
  int kept = CopySpecialOptionReply(data, whole.size(), reply);
  if (whole.size() > SPECIAL_OPTION_REPLY_CAPACITY) feed.Count("cut to the buffer");
  // The client must keep the first min(size, capacity) bytes and report that many. For an input
  // longer than SPECIAL_OPTION_REPLY_CAPACITY, exactly the capacity is kept.
  size_t expected = std::min<size_t>(whole.size(), SPECIAL_OPTION_REPLY_CAPACITY);
  if (kept != static_cast<int>(expected) || memcmp(reply, data, expected) != 0) {
    feed.Fail("the reply kept is not its first bytes");
  }
}

}  // namespace

void BeginAudioDatagramsInto(const AudioPayloadSink* sink) {
  // The sink is set before BeginAudio, and EndAudio clears it again.
  g_audioSink = sink;
  BeginAudio();
}
void EndAudioDatagrams() { EndAudio(); }
void ResetAudioDatagrams() { ResetAudio(); }
std::vector<ChunkedInput> AudioDatagramCorpus() { return AudioCorpus(); }
MutationShape AudioDatagramShape() { return AudioShape(); }
void FeedAudioDatagrams(const ChunkedInput& input, MutationFeed& feed) { FeedAudio(input, feed); }

const MutationReader kVideoDatagramReader = {
    "video datagrams", VideoCorpus, VideoShape, BeginVideo, EndVideo, FeedVideo, ResetVideo, 100000, false};
// Units queued for the decoder thread, as the client's table asks: the queue's kernel objects,
// made for every input and locked for every unit, go through the Wine server, which every
// test of the run shares; fewer inputs than on the receive path, which takes the same frames.
const MutationReader kQueuedVideoDatagramReader = {
    "video datagrams, queued units", VideoCorpus, VideoShape, BeginQueuedVideo, EndVideo, FeedVideo, ResetVideo,
    10000, false};
const MutationReader kAudioDatagramReader = {
    "audio datagrams", AudioCorpus, AudioShape, BeginAudio, EndAudio, FeedAudio, ResetAudio, 100000, false};
const MutationReader kHandshakeReplyReader = {
    "handshake reply", HandshakeCorpus, HandshakeShape, nullptr, ResetHandshake, FeedHandshake, ResetHandshake,
    100000, false};
// The special-option feed keeps no state between inputs, so its reset does nothing.
const MutationReader kSpecialOptionReplyReader = {
    "special-option replies", SpecialOptionCorpus, SpecialOptionShape, nullptr, nullptr, FeedSpecialOption,
    [] {}, 100000, false};
