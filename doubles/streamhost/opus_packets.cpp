/*
 * The whole file is read and split into Opus packets, each stored as its own byte vector. A parse
 * failure names the packet where the file ended and leaves the caller's packets untouched.
 */
#include "opus_packets.h"

#include "file_bytes.h"
#include "host_text.h"
#include "wire_bytes.h"

namespace {

const size_t kLengthSize = 2;

}  // namespace

bool LoadOpusPackets(const std::wstring& path, OpusPackets* packets, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file)) {
    *error = "cannot read the Opus packets " + Utf8Of(path);
    return false;
  }
  std::string problem;
  if (!ParseOpusPackets(file, packets, &problem)) {
    *error = Utf8Of(path) + ": " + problem;
    return false;
  }
  return true;
}

bool ParseOpusPackets(const std::vector<uint8_t>& file, OpusPackets* packets, std::string* error) {
  OpusPackets parsed;
  size_t at = 0;
  while (at < file.size()) {
    // Comparing the bytes that remain avoids overflow; a single stray byte at the end fails here.
    if (file.size() - at < kLengthSize) {
      *error = "ends inside the length of packet " + std::to_string(parsed.size());
      return false;
    }
    size_t length = GetLe16(&file[at]);
    at += kLengthSize;
    if (file.size() - at < length) {
      *error = "ends inside packet " + std::to_string(parsed.size());
      return false;
    }
    // A length of 0 is accepted and yields an empty packet.
    parsed.emplace_back(file.begin() + at, file.begin() + at + length);
    at += length;
  }
  if (parsed.empty()) {
    *error = "holds no packet";
    return false;
  }
  *packets = std::move(parsed);
  return true;
}
