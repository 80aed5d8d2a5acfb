// The committed media fixtures (tests/fixtures) as the stream tests use them: a clip as its
// access units, and the Opus packets of the tone. Read through the stream-host double's
// readers, so every program loads these files the same way.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

struct AccessUnit {
  int number;
  Bytes bytes;
  bool key;
  std::vector<int> nalTypes;  // in stream order
};

// The access units of a clip by its index file; empty when either cannot be read or the index
// does not describe the clip.
std::vector<AccessUnit> LoadClip(const std::string& stream, const std::string& index);
// The Opus packets of tone_opus.raw (2-byte little-endian length, then the bytes); empty when
// the file cannot be read.
std::vector<Bytes> LoadOpusPackets(const std::string& name);
