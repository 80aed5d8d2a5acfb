/*
 * Loads the committed fixture files for the tests: a clip's stream bytes cut into access units as
 * its index file lists them, and the tone's Opus packets. Paths are built under FIXTURE_DIR and
 * widened for the wide-character file API.
 */
#include "media_fixtures.h"

#include <windows.h>

#include <stdio.h>

#include "clip_index.h"
#include "file_bytes.h"
#include "opus_packets.h"

namespace {

std::wstring Widen(const std::string& text) {
  // The first call sizes the output and the second fills it; a failed conversion gives an empty
  // string.
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size > 0 ? size : 0, L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

std::wstring FixturePath(const std::string& name) {
  std::wstring path = Widen(std::string(FIXTURE_DIR) + "/" + name);
  // Under Wine a Unix path resolves against the current drive; the root drive is Z:.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) path = L"Z:" + path;
  return path;
}

}  // namespace

std::vector<AccessUnit> LoadClip(const std::string& stream, const std::string& index) {
  VideoClip clip;
  std::vector<uint8_t> indexText;
  std::string error;
  if (!ReadWholeFile(FixturePath(stream), &clip.bytes) || clip.bytes.empty() ||
      !ReadWholeFile(FixturePath(index), &indexText) ||
      !ParseClipIndex(std::string(indexText.begin(), indexText.end()), &clip, &error)) {
    // Only a parse failure fills error; a file that cannot be read returns empty with no message.
    if (!error.empty()) fprintf(stderr, "%s: %s\n", index.c_str(), error.c_str());
    return {};
  }
  std::vector<AccessUnit> units;
  for (const ClipUnit& unit : clip.units) {
    AccessUnit copy;
    // Units are numbered from 0 in index order.
    copy.number = static_cast<int>(units.size());
    copy.bytes.assign(clip.bytes.begin() + unit.offset,
                      clip.bytes.begin() + unit.offset + unit.length);
    copy.key = unit.key;
    copy.nalTypes = unit.nalTypes;
    units.push_back(copy);
  }
  return units;
}

std::vector<Bytes> LoadOpusPackets(const std::string& name) {
  OpusPackets packets;
  std::string error;
  if (!LoadOpusPackets(FixturePath(name), &packets, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return {};
  }
  return packets;
}
