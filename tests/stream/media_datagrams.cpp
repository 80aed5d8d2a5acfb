/*
 * Builds the bytes a fake host sends: video access units cut into RTP datagrams carrying the video
 * header and flags, and Opus packets wrapped in audio RTP datagrams. Both use RtpHeader for the
 * fixed fields in big-endian order; ParameterSetBufferType gives the buffer type expected for each
 * NAL type.
 */
#include "media_datagrams.h"

#include "decode_unit.h"
#include "rtp_packet.h"
#include "video_packet.h"

namespace {

// Version 2 sits in the top two bits of the first byte.
const uint8_t kRtpVersion2 = 0x80;
const uint8_t kMarkerBit = 0x80;
const uint8_t kVideoPayloadType = 102;
const size_t kRtpTimestamp = 4;
const size_t kRtpSsrc = 8;
const size_t kSkippedBytes = VIDEO_EXTENDED_PAYLOAD_OFFSET - VIDEO_PAYLOAD_OFFSET;
const uint8_t kSkippedByteValue = 0xEE;  // not zero: a client that kept them would show it

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

Bytes RtpHeader(uint8_t payloadType, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                bool extension) {
  Bytes header(extension ? RTP_EXTENDED_HEADER_LENGTH : RTP_HEADER_LENGTH, 0);
  header[RTP_OFFSET_FLAGS] = kRtpVersion2 | (extension ? RTP_EXTENSION_BIT : 0);
  header[RTP_OFFSET_PAYLOAD_TYPE] = payloadType;
  PutBe16(&header[RTP_OFFSET_SEQUENCE], sequence);
  PutBe32(&header[kRtpTimestamp], timestamp);
  PutBe32(&header[kRtpSsrc], ssrc);
  return header;
}

}  // namespace

std::vector<Bytes> VideoDatagrams(const Bytes& unit, const VideoLayout& layout) {
  const size_t rtpLength = layout.extensionBit ? RTP_EXTENDED_HEADER_LENGTH : RTP_HEADER_LENGTH;
  // Payload room in each datagram once both headers are taken out.
  const size_t room = layout.datagramSize - rtpLength - VIDEO_HEADER_LENGTH;
  // Cut so that the first datagram, which may carry the skipped bytes, also fits.
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t at = 0;
  bool several = unit.size() > room;
  // The pieces.empty() test still gives an empty unit one empty datagram. With room R and the 8
  // skipped bytes, a unit of 2R bytes splits as R-8, R and 8.
  while (at < unit.size() || pieces.empty()) {
    size_t take = room;
    if (pieces.empty() && several && layout.skipOnStart) take -= kSkippedBytes;
    if (take > unit.size() - at) take = unit.size() - at;
    pieces.push_back({at, take});
    at += take;
  }

  std::vector<Bytes> datagrams;
  const size_t count = pieces.size();
  for (size_t i = 0; i < count; i++) {
    bool first = i == 0;
    bool last = i == count - 1;
    uint8_t flags = 0;
    if (first) flags |= VIDEO_FLAG_START_OF_FRAME;
    if (last) flags |= VIDEO_FLAG_END_OF_FRAME;
    // The extended start replaces the flags whole; a datagram that is the only one never carries
    // skipped bytes.
    bool skip = first && !last && layout.skipOnStart;
    if (skip) flags = VIDEO_FLAGS_EXTENDED_START;
    uint8_t payloadType = last ? (kVideoPayloadType | kMarkerBit) : kVideoPayloadType;
    // The sequence counts up from firstSequence and wraps at 16 bits; the timestamp is
    // frameNumber*1500 and wraps at 32 bits.
    Bytes datagram = RtpHeader(payloadType, static_cast<uint16_t>(layout.firstSequence + i),
                               layout.frameNumber * 1500u, 0x56494445, layout.extensionBit);
    Bytes video(VIDEO_HEADER_LENGTH, 0);
    SetVideoFrameNumber(video.data(), layout.frameNumber);
    SetVideoFlags(video.data(), flags);
    datagram.insert(datagram.end(), video.begin(), video.end());
    if (skip) datagram.insert(datagram.end(), kSkippedBytes, kSkippedByteValue);
    datagram.insert(datagram.end(), unit.begin() + pieces[i].first,
                    unit.begin() + pieces[i].first + pieces[i].second);
    datagrams.push_back(datagram);
  }
  return datagrams;
}

Bytes AudioDatagram(uint16_t sequence, const Bytes& opus) {
  // The timestamp steps 240 per sequence number, and there is no marker bit.
  Bytes datagram = RtpHeader(RTP_AUDIO_PAYLOAD_TYPE, sequence, sequence * 240u, 0x41554449, false);
  datagram.insert(datagram.end(), opus.begin(), opus.end());
  return datagram;
}

// HEVC parameter sets are NAL types 32 to 34 (VPS, SPS, PPS), and H.264's are 7 and 8 (SPS, PPS);
// any other type maps to BUFFER_TYPE_PICDATA.
uint32_t ParameterSetBufferType(bool hevc, int nalType) {
  if (hevc) {
    switch (nalType) {
      case 32: return BUFFER_TYPE_VPS;
      case 33: return BUFFER_TYPE_SPS;
      case 34: return BUFFER_TYPE_PPS;
      default: return BUFFER_TYPE_PICDATA;
    }
  }
  switch (nalType) {
    case 7: return BUFFER_TYPE_SPS;
    case 8: return BUFFER_TYPE_PPS;
    default: return BUFFER_TYPE_PICDATA;
  }
}
