/*
 * Builds core-style decode units for tests and loads clip fixtures. The first constructor copies a
 * frame's bytes and cuts them at start codes. The second points fixed-size pieces into the
 * caller's buffer, optionally repeated. Both chain their fragments with Link.
 */
#include "video_units.h"

#include <gtest/gtest.h>
#include <string.h>

#include "test_folder.h"

TestUnit::TestUnit(uint32_t frameNumber, bool key, const uint8_t* bytes, size_t length)
    : storage_(bytes, bytes + length) {
  unit_.frameNumber = frameNumber;
  unit_.frameType = key ? 1 : 0;
  unit_.totalLength = static_cast<uint32_t>(length);
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  size_t begin = 0;
  // Scanning from offset 1 keeps the start code at offset 0 from making an empty fragment; only
  // 4-byte start codes cut. For example, 00 00 00 01 AA 00 00 00 01 BB gives fragments of 5 and 5
  // bytes.
  for (size_t at = 1; at + 4 <= length; at++) {
    if (memcmp(&storage_[at], kStart, 4) == 0) {
      fragments_.push_back(NalFragment{nullptr, &storage_[begin], static_cast<uint32_t>(at - begin), 0});
      begin = at;
    }
  }
  // An empty frame still gets one empty fragment, so the unit's fragment list is never null here.
  if (begin < length || length == 0) {
    fragments_.push_back(NalFragment{nullptr, storage_.data() + begin,
                                     static_cast<uint32_t>(length - begin), 0});
  }
  Link();
}

TestUnit::TestUnit(uint32_t frameNumber, bool key, const uint8_t* bytes, size_t length,
                   size_t piece, size_t repeat) {
  unit_.frameNumber = frameNumber;
  unit_.frameType = key ? 1 : 0;
  // For example, length 10, piece 4 and repeat 2 give six fragments (4, 4, 2 twice) and
  // totalLength 20.
  unit_.totalLength = static_cast<uint32_t>(length * repeat);
  for (size_t r = 0; r < repeat; r++) {
    for (size_t at = 0; at < length; at += piece) {
      size_t size = length - at < piece ? length - at : piece;
      fragments_.push_back(NalFragment{nullptr, const_cast<uint8_t*>(bytes + at),
                                       static_cast<uint32_t>(size), 0});
    }
  }
  Link();
}

void TestUnit::Link() {
  // The links point into fragments_, so the vector must not grow after this.
  for (size_t i = 0; i + 1 < fragments_.size(); i++) fragments_[i].next = &fragments_[i + 1];
  unit_.fragments = fragments_.empty() ? nullptr : &fragments_[0];
}

VideoClip LoadFixtureClip(const std::string& name) {
  VideoClip clip;
  std::string error;
  std::wstring path = JoinPath(Widen(FIXTURE_DIR), Widen(name));
  // EXPECT rather than ASSERT: the test goes on with an empty clip, which callers check.
  EXPECT_TRUE(LoadVideoClip(path, &clip, &error)) << name << ": " << error;
  return clip;
}
