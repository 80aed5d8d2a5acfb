/*
 * These functions write the host's RTP datagrams. Each gets an RTP header with version, payload
 * type, sequence, timestamp and SSRC. A video datagram adds the video header, with the frame
 * number and the start and end flags, followed by as much of the access unit as fits. An audio
 * datagram carries one Opus packet right after the RTP header.
 */
#include "rtp_datagrams.h"

#include <string.h>

#include <algorithm>

#include "wire_bytes.h"

namespace {

// The high byte goes first, in network order.
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void WriteRtpHeader(uint8_t* p, uint8_t payloadType, uint16_t sequence, uint32_t timestamp,
                    uint32_t ssrc) {
  // Byte 0 is written whole: version 2 with every other bit clear.
  p[RTP_OFFSET_FLAGS] = rtp_wire::kVersion2;
  p[RTP_OFFSET_PAYLOAD_TYPE] = payloadType;
  PutBe16(&p[RTP_OFFSET_SEQUENCE], sequence);
  PutBe32(&p[rtp_wire::kTimestamp], timestamp);
  PutBe32(&p[rtp_wire::kSsrc], ssrc);
}

}  // namespace

std::vector<std::vector<uint8_t>> VideoDatagramsOf(const uint8_t* unit, size_t length,
                                                   const VideoFrameLayout& layout) {
  using namespace rtp_wire;
  const size_t room = kLargestVideoDatagram - kVideoHeaders;
  // The skip applies only when the unit needs more than one datagram, so single-datagram frames
  // keep their plain flags.
  const bool skip = layout.skipOnStart && length > room;
  std::vector<std::vector<uint8_t>> datagrams;
  size_t done = 0;
  // The empty() test makes an empty unit still yield one datagram with no payload, flagged both
  // start and end.
  while (done < length || datagrams.empty()) {
    const bool first = datagrams.empty();
    const size_t lead = first && skip ? kSkippedBytes : 0;
    // A first datagram with the skip carries fewer unit bytes by the same amount, so the unit's
    // bytes still add up to its length.
    const size_t take = std::min(room - lead, length - done);
    const bool last = done + take == length;

    std::vector<uint8_t> datagram(kVideoHeaders + lead + take, 0);
    // The marker bit is set only on the frame's last datagram.
    uint8_t type = last ? static_cast<uint8_t>(kVideoPayloadType | kMarkerBit) : kVideoPayloadType;
    WriteRtpHeader(datagram.data(), type,
                   static_cast<uint16_t>(layout.firstSequence + datagrams.size()),
                   layout.timestamp, kVideoSsrc);
    uint8_t* video = &datagram[RTP_HEADER_LENGTH];
    PutLe32(&video[VIDEO_HEADER_OFFSET_FRAME_NUMBER], layout.frameNumber);
    uint8_t flags = 0;
    if (first) flags |= VIDEO_FLAG_START_OF_FRAME;
    if (last) flags |= VIDEO_FLAG_END_OF_FRAME;
    // This replaces the start flag, and such a datagram is never also the last one, because the
    // unit is longer than one datagram's room.
    if (lead != 0) flags = kFlagsStartWithSkip;
    video[VIDEO_HEADER_OFFSET_FLAGS] = flags;
    memset(&datagram[kVideoHeaders], kSkippedByteValue, lead);
    if (take != 0) memcpy(&datagram[kVideoHeaders + lead], unit + done, take);

    datagrams.push_back(std::move(datagram));
    done += take;
  }
  return datagrams;
}

std::vector<uint8_t> AudioDatagramOf(uint16_t sequence, uint32_t timestamp,
                                     const std::vector<uint8_t>& opus) {
  std::vector<uint8_t> datagram(RTP_HEADER_LENGTH + opus.size(), 0);
  WriteRtpHeader(datagram.data(), RTP_AUDIO_PAYLOAD_TYPE, sequence, timestamp,
                 rtp_wire::kAudioSsrc);
  // An empty packet gives a datagram that holds only the RTP header.
  if (!opus.empty()) memcpy(&datagram[RTP_HEADER_LENGTH], opus.data(), opus.size());
  return datagram;
}
