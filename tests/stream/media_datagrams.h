// What the fake host of the media-stream tests sends: the committed clips cut into video
// datagrams, and Opus packets in audio datagrams, built byte by byte as the streaming host
// writes them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// --- The committed fixtures (tests/fixtures).
struct AccessUnit {
  int number;
  Bytes bytes;
  bool key;
  std::vector<int> nalTypes;  // in stream order
};

// The access units of a clip by its index file; empty when either file cannot be read.
std::vector<AccessUnit> LoadClip(const std::string& stream, const std::string& index);
// The Opus packets of tone_opus.raw (2-byte little-endian length, then the bytes).
std::vector<Bytes> LoadOpusPackets(const std::string& name);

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
