/*
 * Loads a clip's bytes and parses its index. LoadVideoClip reads both files and hands the text to
 * ParseClipIndex, which checks every unit line against the loaded bytes and fills units and codec
 * only on success. NextKeyUnit then finds where streaming can restart.
 */
#include "clip_index.h"

#include <errno.h>
#include <stdlib.h>

#include <sstream>

#include "file_bytes.h"
#include "host_text.h"

namespace {

bool ParseCount(const std::string& word, unsigned long long* value) {
  // A leading digit is required because strtoull would accept spaces or a sign and wrap "-1" to a
  // huge value. The whole word must be used without overflow, so "12x" fails.
  if (word.empty() || word[0] < '0' || word[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  *value = strtoull(word.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

bool ParseNalTypes(const std::string& list, std::vector<int>* types) {
  std::istringstream items(list);
  std::string item;
  // An empty list gives no items and succeeds, so the nal-types column may be left out, but an
  // empty item as in "1,,2" fails.
  while (std::getline(items, item, ',')) {
    unsigned long long type = 0;
    if (!ParseCount(item, &type) || type > 63) return false;
    types->push_back(static_cast<int>(type));
  }
  return true;
}

std::string LineError(size_t lineNumber, const std::string& what) {
  return "index line " + std::to_string(lineNumber) + ": " + what;
}

}  // namespace

std::wstring ClipIndexPath(const std::wstring& clipPath) {
  size_t slash = clipPath.find_last_of(L"\\/");
  // A dot counts only after the last separator: "clips\a.h264" gives "clips\a.index.txt", while
  // "clips.v\a" gives "clips.v\a.index.txt".
  size_t dot = clipPath.find_last_of(L'.');
  std::wstring base = clipPath;
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
    base = clipPath.substr(0, dot);
  return base + L".index.txt";
}

bool LoadVideoClip(const std::wstring& clipPath, VideoClip* clip, std::string* error) {
  // The clip is built in a local and moved out at the end, so *clip is untouched on any failure.
  VideoClip loaded;
  if (!ReadWholeFile(clipPath, &loaded.bytes)) {
    *error = "cannot read the video clip " + Utf8Of(clipPath);
    return false;
  }
  std::vector<uint8_t> index;
  std::wstring indexPath = ClipIndexPath(clipPath);
  if (!ReadWholeFile(indexPath, &index)) {
    *error = "cannot read the clip index " + Utf8Of(indexPath);
    return false;
  }
  std::string problem;
  if (!ParseClipIndex(std::string(index.begin(), index.end()), &loaded, &problem)) {
    *error = Utf8Of(indexPath) + ": " + problem;
    return false;
  }
  *clip = std::move(loaded);
  return true;
}

bool ParseClipIndex(const std::string& text, VideoClip* clip, std::string* error) {
  std::vector<ClipUnit> units;
  bool hevc = false;
  bool codecNamed = false;
  bool anyKey = false;
  std::istringstream lines(text);
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      // The first comment that names a codec decides it; without one, hevc stays false.
      if (!codecNamed && line.find(": HEVC,") != std::string::npos) hevc = codecNamed = true;
      if (!codecNamed && line.find(": H.264,") != std::string::npos) codecNamed = true;
      continue;
    }
    std::istringstream words(line);
    std::string number, offset, length, key, nalTypes;
    words >> number >> offset >> length >> key >> nalTypes;
    unsigned long long n = 0, o = 0, l = 0, k = 0;
    ClipUnit unit;
    // A missing field reads as an empty word and fails, except nal-types, which may be empty;
    // extra words are ignored.
    if (!ParseCount(number, &n) || !ParseCount(offset, &o) || !ParseCount(length, &l) ||
        !ParseCount(key, &k) || k > 1 || !ParseNalTypes(nalTypes, &unit.nalTypes)) {
      *error = LineError(lineNumber, "not \"number offset length key nal-types\"");
      return false;
    }
    if (n != units.size()) {
      *error = LineError(lineNumber, "unit " + number + " where " +
                                         std::to_string(units.size()) + " comes next");
      return false;
    }
    // Checking o first keeps size - o from wrapping, and no o + l sum can overflow. With 100
    // bytes, offset 90 and length 10 fits, but length 11 does not.
    if (l == 0 || o > clip->bytes.size() || l > clip->bytes.size() - o) {
      *error = LineError(lineNumber, "unit " + number + " does not lie inside the clip");
      return false;
    }
    unit.offset = static_cast<size_t>(o);
    unit.length = static_cast<size_t>(l);
    unit.key = k == 1;
    anyKey = anyKey || unit.key;
    units.push_back(unit);
  }
  if (units.empty() || !anyKey) {
    // A clip without a key unit could never answer a key-frame request.
    *error = units.empty() ? "no access units" : "no key unit";
    return false;
  }
  clip->units = std::move(units);
  clip->hevc = hevc;
  return true;
}

size_t NextKeyUnit(const VideoClip& clip, size_t from) {
  const size_t count = clip.units.size();
  // The scan goes at most one lap: with 8 units and keys at 0 and 5, starting from 6 checks 6, 7
  // and then 0.
  for (size_t step = 0; step < count; ++step) {
    size_t unit = (from + step) % count;
    if (clip.units[unit].key) return unit;
  }
  return 0;
}
