/*
 * Produces malformed answers for the probe, poll and cursor side channels. Each random answer
 * comes from a fresh mt19937 seeded by the seed and the answer number, so any answer can be made
 * on its own without the ones before it. The poll and cursor makers first run through every
 * truncated prefix of a fixed good answer, indexed directly by n, and only then choose among
 * random shapes. A Packets value with two entries is one answer split across two packets.
 */
#include "malformed_replies.h"

#include <random>

#include "cursor_pictures.h"
#include "reply_packets.h"
#include "side_layout.h"

namespace {

// The generator of one answer, so that answer n does not depend on the ones before it.
std::mt19937 GeneratorFor(uint32_t seed, uint64_t n) {
  // Both halves of the 64-bit n enter the seed sequence, so distinct n seed differently even above
  // 32 bits.
  std::seed_seq sequence{seed, static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
  return std::mt19937(sequence);
}

// Both bounds are inclusive: Between(r, 0, 3) has four outcomes.
size_t Between(std::mt19937* random, size_t low, size_t high) {
  return std::uniform_int_distribution<size_t>(low, high)(*random);
}

std::vector<uint8_t> RandomBytes(std::mt19937* random, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((*random)());
  return bytes;
}

// The caller keeps at within the size. The first packet gets bytes [0, at) and the second the
// rest.
Packets Torn(const std::vector<uint8_t>& whole, size_t at) {
  return {std::vector<uint8_t>(whole.begin(), whole.begin() + at),
          std::vector<uint8_t>(whole.begin() + at, whole.end())};
}

const uint8_t kSampleText[] = "malformed";

}  // namespace

std::vector<uint8_t> TextOperationReply(const std::vector<uint8_t>& text, uint32_t declared) {
  std::vector<uint8_t> reply = ServerOperationBytes(SERVER_OPERATION_TEXT, 0, 0);
  // The length field is overwritten after the packet is built, so the declared length can disagree
  // with the text appended behind it.
  PutLe32(&reply[SERVER_OPERATION_OFFSET_TEXT_LENGTH], declared);
  reply.insert(reply.end(), text.begin(), text.end());
  return reply;
}

Packets MalformedProbeReply(uint32_t seed, uint64_t n) {
  std::mt19937 random = GeneratorFor(seed, n);
  std::vector<uint8_t> bytes = RandomBytes(&random, Between(&random, 0, 64));
  // About one in four answers of two or more bytes is split in half; answers of 0 or 1 bytes stay
  // whole.
  if (bytes.size() > 1 && Between(&random, 0, 3) == 0) return Torn(bytes, bytes.size() / 2);
  return {bytes};
}

Packets MalformedPollReply(uint32_t seed, uint64_t n) {
  const std::vector<uint8_t> sample(kSampleText, kSampleText + sizeof kSampleText - 1);
  const std::vector<uint8_t> good = TextOperationReply(sample, static_cast<uint32_t>(sample.size()));
  // Answers 0 to good.size()-1 are the good reply cut to n bytes; answer 0 is an empty packet.
  if (n < good.size()) return {std::vector<uint8_t>(good.begin(), good.begin() + n)};

  std::mt19937 random = GeneratorFor(seed, n);
  // There are eight outcomes, and the default branch is outcome 7.
  switch (Between(&random, 0, 7)) {
    case 0:
      return {RandomBytes(&random, Between(&random, 1, 64))};
    case 1: {  // the length field claims more (or less) than the packet carries
      static const uint32_t kClaims[] = {0xffffffffu, 0x80000000u, 0x7fffffffu, 10213, 10212,
                                         100000, 1};
      uint32_t claim = kClaims[Between(&random, 0, 6)];
      return {TextOperationReply(RandomBytes(&random, Between(&random, 0, 100)), claim)};
    }
    case 2: {  // longer than the client reads, the text without a terminator
      size_t size = Between(&random, SERVER_OPERATION_REPLY_CAPACITY + 1, 40000);
      std::vector<uint8_t> text(size - SERVER_OPERATION_OFFSET_TEXT, 'A');
      return {TextOperationReply(text, static_cast<uint32_t>(text.size()))};
    }
    case 3: {
      std::vector<uint8_t> text = RandomBytes(&random, Between(&random, 0, 200));
      std::vector<uint8_t> whole = TextOperationReply(text, static_cast<uint32_t>(text.size()));
      // Between(1, size-1) keeps both pieces non-empty.
      return Torn(whole, Between(&random, 1, whole.size() - 1));
    }
    case 4:
      return {ServerOperationBytes(SERVER_OPERATION_NOTICE, static_cast<uint32_t>(Between(&random, 0, 5)),
                             static_cast<uint32_t>(random()))};
    case 5: {
      std::vector<uint8_t> reply = ServerOperationBytes(static_cast<uint16_t>(random()), random(), random());
      std::vector<uint8_t> tail = RandomBytes(&random, Between(&random, 0, 36));
      reply.insert(reply.end(), tail.begin(), tail.end());
      return {reply};
    }
    case 6: {  // zero bytes inside the text
      std::vector<uint8_t> text = RandomBytes(&random, Between(&random, 1, 64));
      // The text has at least one byte, so there is always a position for the zero.
      text[Between(&random, 0, text.size() - 1)] = 0;
      return {TextOperationReply(text, static_cast<uint32_t>(text.size()))};
    }
    default:  // two answers at once: the second one waits for a later poll
      return {ServerOperationBytes(SERVER_OPERATION_NOTICE, SERVER_NOTICE_SECOND, 0), good};
  }
}

Packets MalformedCursorReply(uint32_t seed, uint64_t n) {
  const std::vector<uint8_t> picture = SolidPng(0x3366cc, 8, 8);
  const std::vector<uint8_t> header = ArrowPushHeaderBytes(8, 8, picture.size());
  // Cursor answers begin with every header prefix, then the full header with every picture prefix:
  // answer header.size()+k carries k picture bytes.
  if (n < header.size()) return {std::vector<uint8_t>(header.begin(), header.begin() + n)};
  n -= header.size();
  if (n < picture.size()) {
    return {header, std::vector<uint8_t>(picture.begin(), picture.begin() + n)};
  }

  // Here n has the header length taken off, and it is still distinct for each answer.
  std::mt19937 random = GeneratorFor(seed, n);
  // There are nine outcomes, and the default is outcome 8, a full header with an empty body.
  switch (Between(&random, 0, 8)) {
    case 0:
      return {RandomBytes(&random, Between(&random, 0, 16)),
              RandomBytes(&random, Between(&random, 0, 2000))};
    case 1:
      return {header, RandomBytes(&random, Between(&random, 1, 30000))};
    case 2: {  // longer than the client reads: a good picture with zeros behind it
      std::vector<uint8_t> body = SolidPng(ChangingColour(random()), 4, 4);
      // Zeros pad the body past ARROW_PUSH_BODY_CAPACITY, and the header declares that padded
      // size.
      body.resize(Between(&random, ARROW_PUSH_BODY_CAPACITY + 1, 60000), 0);
      return {ArrowPushHeaderBytes(4, 4, body.size()), body};
    }
    case 3:
      return Torn(header, Between(&random, 1, header.size() - 1));
    case 4:
      return {header, ClaimedSizePng(static_cast<uint32_t>(Between(&random, 257, 100000)),
                                     static_cast<uint32_t>(Between(&random, 1, 100000)))};
    case 5: {  // a good one
      int side = static_cast<int>(Between(&random, 1, 64));
      std::vector<uint8_t> body = SolidPng(ChangingColour(random()), side, side);
      return {ArrowPushHeaderBytes(side, side, body.size()), body};
    }
    case 6: {  // a real picture, larger than a cursor can be
      std::vector<uint8_t> body = SolidPng(0x00ff00, 300, 300);
      return {ArrowPushHeaderBytes(300, 300, body.size()), body};
    }
    case 7: {  // a header with one field zero
      std::vector<uint8_t> bad = header;
      static const size_t kFields[] = {ARROW_PUSH_HEADER_OFFSET_FIRST,
                                       ARROW_PUSH_HEADER_OFFSET_SECOND,
                                       ARROW_PUSH_HEADER_OFFSET_THIRD};
      size_t at = kFields[Between(&random, 0, 2)];
      // Two bytes are zeroed from the chosen field's offset, and the picture is sent unchanged.
      bad[at] = bad[at + 1] = 0;
      return {bad, picture};
    }
    default:
      return {header, {}};
  }
}
