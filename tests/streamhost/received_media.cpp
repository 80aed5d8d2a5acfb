/*
 * Reads what the test client receives and loads the fixture files beside the test program, so
 * tests have their own reading to compare with the host's output. ReadVideo and ReadAudio take the
 * big-endian RTP header through ReadRtp. Video adds a little-endian frame number, a flags byte and
 * a payload from byte 28, or 36 after flags 5's filler. The loaders read whole files with
 * ReadFile, then cut them into clip units by the index lines or into length-prefixed Opus packets.
 */
#include "received_media.h"

#include <windows.h>
#include <stdio.h>

#include <sstream>

#include "sibling_program.h"

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t Le32(const uint8_t* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void ReadRtp(const Bytes& d, RtpView* view) {
  view->byte0 = d[0];
  view->byte1 = d[1];
  view->sequence = Be16(&d[2]);
  view->timestamp = Be32(&d[4]);
  view->ssrc = Be32(&d[8]);
}

Bytes ReadFile(const std::wstring& path) {
  Bytes bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  // A file that cannot be opened reads as empty; LoadFixtureClip then returns false and
  // LoadFixtureOpus returns no packets.
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

}  // namespace

RtpView ReadVideo(const Bytes& d) {
  RtpView view;
  // A datagram shorter than the header leaves complete false and every field at its default.
  if (d.size() < 28) return view;
  view.complete = true;
  ReadRtp(d, &view);
  // Bytes 12 to 15 are skipped, and the frame number is little-endian, unlike the header fields.
  view.frame = Le32(&d[12 + 4]);
  view.flags = d[12 + 8];
  size_t payload = 28 + (view.flags == 5 ? 8 : 0);
  if (payload <= d.size()) view.payload.assign(d.begin() + payload, d.end());
  return view;
}

RtpView ReadAudio(const Bytes& d) {
  RtpView view;
  if (d.size() < 12) return view;
  view.complete = true;
  ReadRtp(d, &view);
  view.payload.assign(d.begin() + 12, d.end());
  return view;
}

// There is no bounds check: index must be below units.size() and the unit must lie inside bytes.
Bytes FixtureClip::Unit(size_t index) const {
  const FixtureUnit& unit = units[index];
  return Bytes(bytes.begin() + unit.offset, bytes.begin() + unit.offset + unit.length);
}

std::wstring FixturePath(const wchar_t* name) { return ProgramBesideSelf(name); }

bool LoadFixtureClip(const wchar_t* clipName, const wchar_t* indexName, FixtureClip* clip) {
  clip->bytes = ReadFile(FixturePath(clipName));
  Bytes index = ReadFile(FixturePath(indexName));
  std::istringstream lines(std::string(index.begin(), index.end()));
  std::string line;
  clip->units.clear();
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned number = 0, key = 0;
    unsigned long long offset = 0, length = 0;
    // Only number, offset, length and key are read, and a fifth column is ignored. Any line that
    // does not yield four numbers fails the whole load.
    if (sscanf(line.c_str(), "%u %llu %llu %u", &number, &offset, &length, &key) != 4) return false;
    clip->units.push_back({static_cast<size_t>(offset), static_cast<size_t>(length), key == 1});
  }
  return !clip->bytes.empty() && !clip->units.empty();
}

std::vector<Bytes> LoadFixtureOpus(const wchar_t* name) {
  Bytes file = ReadFile(FixturePath(name));
  std::vector<Bytes> packets;
  size_t at = 0;
  while (at + 2 <= file.size()) {
    // Lengths are little-endian. One that runs past the end discards every packet, while a single
    // leftover byte is ignored.
    size_t length = file[at] | (file[at + 1] << 8);
    at += 2;
    if (at + length > file.size()) return {};
    packets.emplace_back(file.begin() + at, file.begin() + at + length);
    at += length;
  }
  return packets;
}
