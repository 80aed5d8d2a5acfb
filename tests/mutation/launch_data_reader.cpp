#include "launch_data_reader.h"

#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "control_packet.h"
#include "handshake.h"
#include "launch_data.h"
#include "launch_record.h"

namespace {

// The record as four 32-byte pieces (host, access string, the unused bytes, ports and the
// full-screen flag), so that pieces trade places.
const size_t kPiece = 32;

std::vector<ChunkedInput> LaunchDataCorpus() {
  struct Record {
    const char* host;
    size_t hostLength;
    const char* access;
    size_t accessLength;
    uint32_t firstPort;
  } records[] = {
      {"127.0.0.1", 10, "0123456789abcdef0123456789abcdef", 32, 47998},
      {"streamhost.example", 19, "token-abc", 10, 50000},
      {"::1", 4, "", 1, 1},
      {"hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh", 32, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 32, 65535},
  };
  std::vector<ChunkedInput> corpus;
  for (const Record& record : records) {
    ClientLaunchData data = {};
    memcpy(data.bytes + LAUNCH_HOST_OFFSET, record.host, record.hostLength);
    memcpy(data.bytes + LAUNCH_ACCESS_OFFSET, record.access, record.accessLength);
    for (int port = 0; port < LAUNCH_PORT_COUNT; port++) {
      LaunchDataSetPort(&data, static_cast<LaunchPort>(port), record.firstPort + port);
    }
    LaunchDataSetFullScreenFlag(&data, 1);
    corpus.push_back(BlocksOf(Bytes(data.bytes, data.bytes + LAUNCH_DATA_SIZE), kPiece));
  }
  return corpus;
}

MutationShape LaunchDataShape() {
  MutationShape shape;
  shape.maxChunkBytes = LAUNCH_DATA_SIZE;
  shape.maxChunks = 16;
  shape.maxInputBytes = 4 * LAUNCH_DATA_SIZE;
  return shape;
}

// The library hands over a pointer to its record: whatever the pieces hold, the client reads
// exactly 128 bytes from it.
void FeedLaunchData(const ChunkedInput& input, MutationFeed& feed) {
  Bytes record = JoinChunks(input);
  record.resize(LAUNCH_DATA_SIZE, 0);
  const uint8_t* source = feed.Guarded(record);
  uint8_t* host = feed.Guarded(Bytes(LAUNCH_HOST_SIZE, 0xEE));
  uint8_t* access = feed.Guarded(Bytes(LAUNCH_ACCESS_SIZE, 0xEE));
  if (source == nullptr || host == nullptr || access == nullptr) return;

  ClientLaunchData data;
  if (!LoadClientLaunchData(&data, source)) feed.Fail("a record was refused");
  LaunchDataHost(data, reinterpret_cast<char*>(host));
  const size_t hostLength = strnlen(reinterpret_cast<const char*>(source), LAUNCH_HOST_SIZE - 1);
  if (host[hostLength] != 0 || memcmp(host, source, hostLength) != 0) {
    feed.Fail("the host is not the field's text up to a zero, at most 31 characters");
  }
  LaunchDataAccessString(data, reinterpret_cast<char*>(access));
  const uint8_t* field = source + LAUNCH_ACCESS_OFFSET;
  const size_t accessLength = strnlen(reinterpret_cast<const char*>(field), LAUNCH_ACCESS_SIZE);
  Bytes expected(LAUNCH_ACCESS_SIZE, 0);
  memcpy(expected.data(), field, accessLength);
  if (memcmp(access, expected.data(), LAUNCH_ACCESS_SIZE) != 0) {
    feed.Fail("the access string is not the field up to a zero, zero-filled");
  }
  for (int port = 0; port < LAUNCH_PORT_COUNT; port++) {
    const uint8_t* at = source + LAUNCH_PORTS_OFFSET + port * LAUNCH_PORT_SIZE;
    if (LaunchDataPort(data, static_cast<LaunchPort>(port)) != GetLe16(at)) feed.Fail("a port misread");
  }
  // The client never reads the flag (full screen comes from GetFullScreen2): read back through
  // the launcher double's reader, it shows only that the copy kept the field's bytes.
  if (LaunchDataFullScreenFlag(data) != GetLe32(source + LAUNCH_FULL_SCREEN_OFFSET)) {
    feed.Fail("the client's copy of the record changed the full-screen flag's bytes");
  }

  // The access string travels unchanged in the stream-start packet.
  memcpy(g_accessString, access, LAUNCH_ACCESS_SIZE);
  unsigned char* packet = GetStartStreamPacket(1920, 1080, 1);
  if (packet == nullptr) {
    feed.Fail("no stream-start packet");
    return;
  }
  if (memcmp(packet + STREAM_START_OFFSET_ACCESS, expected.data(), STREAM_START_ACCESS_SIZE) != 0) {
    feed.Fail("the stream-start packet does not carry the access string");
  }
  free(packet);
}

void ResetLaunchData() { memset(g_accessString, 0, sizeof g_accessString); }

}  // namespace

const MutationReader kLaunchDataReader = {
    "launch data record", LaunchDataCorpus, LaunchDataShape, nullptr, ResetLaunchData, FeedLaunchData,
    ResetLaunchData, 100000, false};
