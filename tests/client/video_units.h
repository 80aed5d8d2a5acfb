// Decode units for the video tests, built the way the core hands them over: a frame's
// Annex-B bytes as a list of fragments (here one per NAL unit, or fixed-size pieces).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "clip_index.h"
#include "decode_unit.h"

// Owns a DecodeUnit and the fragments it points to.
class TestUnit {
 public:
  // Splits `bytes` at every 4-byte start code into fragments.
  TestUnit(uint32_t frameNumber, bool key, const uint8_t* bytes, size_t length);
  // Fragments of at most `piece` bytes each, all pointing into `bytes` (which must outlive
  // the unit); for frames too large to copy.
  TestUnit(uint32_t frameNumber, bool key, const uint8_t* bytes, size_t length, size_t piece,
           size_t repeat);
  TestUnit(const TestUnit&) = delete;
  TestUnit& operator=(const TestUnit&) = delete;

  DecodeUnit* get() { return &unit_; }

 private:
  void Link();
  std::vector<uint8_t> storage_;
  std::vector<NalFragment> fragments_;
  DecodeUnit unit_ = {};
};

// A fixture clip from tests/fixtures, or fails the calling test.
VideoClip LoadFixtureClip(const std::string& name);
