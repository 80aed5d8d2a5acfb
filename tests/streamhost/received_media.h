// What a test reads out of the double's datagrams, written out here offset by offset so the
// tests do not lean on the double's own layout code; and the fixtures it compares them with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct RtpView {
  bool complete = false;  // long enough for its headers
  uint8_t byte0 = 0;
  uint8_t byte1 = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint32_t frame = 0;  // video
  uint8_t flags = 0;   // video
  Bytes payload;       // video: behind the 8 skipped bytes when flags are 5
};

// RTP header (12 bytes, network order) + video header (16 bytes: frame number at 4,
// little-endian; flags at 8) + payload.
RtpView ReadVideo(const Bytes& datagram);
// RTP header + Opus bytes.
RtpView ReadAudio(const Bytes& datagram);

struct FixtureUnit {
  size_t offset = 0;
  size_t length = 0;
  bool key = false;
};

struct FixtureClip {
  Bytes bytes;
  std::vector<FixtureUnit> units;
  Bytes Unit(size_t index) const;
};

// The fixtures are copied beside the test program.
std::wstring FixturePath(const wchar_t* name);
// False when the clip or its index cannot be read.
bool LoadFixtureClip(const wchar_t* clipName, const wchar_t* indexName, FixtureClip* clip);
// The packets of a length-prefixed Opus file; empty when it cannot be read.
std::vector<Bytes> LoadFixtureOpus(const wchar_t* name);
