// A video clip the double streams: the Annex-B bytes of the clip file and, from the index
// file beside it ("<clip without extension>.index.txt", written by scripts/make-fixtures.sh),
// where each access unit lies and which ones are key units.
//
// Index lines: "number offset length key nal-types", numbers from 0 in order, key 1 or 0;
// nal-types a comma list (may be left out); lines starting with '#' are comments, the first of
// them names the codec ("H.264" or "HEVC").
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct ClipUnit {
  size_t offset = 0;
  size_t length = 0;
  bool key = false;
  std::vector<int> nalTypes;  // in stream order; empty when the line names none
};

struct VideoClip {
  std::vector<uint8_t> bytes;
  std::vector<ClipUnit> units;
  bool hevc = false;
};

std::wstring ClipIndexPath(const std::wstring& clipPath);

// Reads the clip and its index. False with *error set when either is missing or the index
// does not describe the clip (a unit outside the file, numbers out of order, no key unit).
bool LoadVideoClip(const std::wstring& clipPath, VideoClip* clip, std::string* error);

// Fills clip->units and clip->hevc from the index text; clip->bytes must be loaded.
bool ParseClipIndex(const std::string& text, VideoClip* clip, std::string* error);

// The first key unit at or after `from`, wrapping to the start of the clip. The clip has a
// key unit (ParseClipIndex makes sure).
size_t NextKeyUnit(const VideoClip& clip, size_t from);
