// What the fake host of the media-stream tests sends: the committed clips cut into video
// datagrams, and Opus packets in audio datagrams, built byte by byte as the streaming host
// writes them. The fixtures themselves come from media_fixtures.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "media_fixtures.h"

// --- Video datagrams.
struct VideoLayout {
  uint32_t frameNumber = 0;
  uint16_t firstSequence = 0;
  size_t datagramSize = 1024;  // largest datagram, headers included
  bool skipOnStart = true;     // first of several datagrams: flags 5 and 8 skipped bytes
  bool extensionBit = false;   // a 16-byte RTP header
};

// The frame's datagrams in order: flags 4 (or 5 with the skipped bytes) on the first, 0 on the
// middle ones, 2 and the marker bit on the last; flags 6 on an only one.
std::vector<Bytes> VideoDatagrams(const Bytes& unit, const VideoLayout& layout);

// --- Audio datagrams: payload type 97, no marker.
Bytes AudioDatagram(uint16_t sequence, const Bytes& opus);

// Expected buffer type of each NAL unit type of a key unit's first datagram (parameter sets);
// 0 for everything else.
uint32_t ParameterSetBufferType(bool hevc, int nalType);
