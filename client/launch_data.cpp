/*
 * Reads the launch record's fields from its raw bytes: text up to its first zero, and ports as
 * little-endian 32-bit words cut to 16 bits.
 */
#include "launch_data.h"

#include <string.h>

namespace {

uint32_t ReadU32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Copies the text field up to its first zero and zero-fills the rest of `out`;
// never reads past the field.
void ReadTextField(const unsigned char* field, size_t size, char* out) {
  size_t i = 0;
  for (; i < size && field[i] != 0; ++i) out[i] = static_cast<char>(field[i]);
  for (; i < size; ++i) out[i] = 0;
}

}  // namespace

bool LoadClientLaunchData(ClientLaunchData* data, const unsigned char* source) {
  // Zeroed first, so a null source leaves an all-zero record whose ports all read as 0.
  memset(data->bytes, 0, sizeof data->bytes);
  if (source == nullptr) return false;
  memcpy(data->bytes, source, LAUNCH_DATA_SIZE);
  return true;
}

void LaunchDataHost(const ClientLaunchData& data, char host[LAUNCH_HOST_SIZE]) {
  ReadTextField(data.bytes + LAUNCH_HOST_OFFSET, LAUNCH_HOST_SIZE, host);
  // Forces a terminator: a host that fills all 32 bytes loses its last character.
  host[LAUNCH_HOST_SIZE - 1] = 0;
}

void LaunchDataAccessString(const ClientLaunchData& data, char access[LAUNCH_ACCESS_SIZE]) {
  ReadTextField(data.bytes + LAUNCH_ACCESS_OFFSET, LAUNCH_ACCESS_SIZE, access);
}

uint16_t LaunchDataPort(const ClientLaunchData& data, LaunchPort port) {
  // Bytes 50 C3 01 00 read as 0x1C350, and the mask leaves 0xC350, port 50000.
  return static_cast<uint16_t>(ReadU32(data.bytes + LaunchPortOffset(port)) & 0xFFFF);
}
