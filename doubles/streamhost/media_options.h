// The media half of the double's command line (described in streamhost_main.cpp).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "impairments.h"

struct MediaOptions {
  std::wstring videoClipPath;  // empty: no video is sent
  std::wstring audioOpusPath;  // empty: no audio is sent
  uint32_t fps = 60;
  bool loop = false;
  // The main job's stream: both streams loop, and the bundled clip and tone beside
  // streamhost.exe stand in for paths not given.
  bool testPattern = false;
  uint64_t videoBitsPerSecond = 0;  // 0: a frame's datagrams leave back to back
  bool videoFlags5 = false;
  uint16_t videoFirstSequence = 0;
  uint32_t videoFirstFrame = 1;
  uint16_t audioFirstSequence = 0;
  std::vector<ImpairRule> videoImpairments;
  std::vector<ImpairRule> audioImpairments;
};

// 0 when `name` is no media option, 1 for one that stands alone, 2 for one with a value.
int MediaOptionWords(const std::wstring& name);
// Applies a media option (`value` is ignored for one that stands alone). False with *error
// set for a value out of range.
bool ApplyMediaOption(const std::wstring& name, const std::wstring& value, MediaOptions* options,
                      std::string* error);
