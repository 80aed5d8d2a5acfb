/*
 * Fills the fixed byte layout of a ClientLaunchData. Text fields are copied byte by byte and
 * padded with zeros, numbers are stored as four little-endian bytes, and the full-screen flag is
 * read back the same way.
 */
#include "launch_record.h"

namespace {

void WriteU32(unsigned char* at, uint32_t value) {
  // Little-endian order: 0x1F90 is stored as the bytes 90 1F 00 00.
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

void WriteTextField(unsigned char* field, size_t size, const char* text) {
  size_t i = 0;
  // A text as long as the field or longer fills it completely, with no zero byte after it.
  for (; i < size && text[i] != 0; ++i) field[i] = static_cast<unsigned char>(text[i]);
  for (; i < size; ++i) field[i] = 0;
}

}  // namespace

void LaunchDataSetHost(ClientLaunchData* data, const char* host) {
  WriteTextField(data->bytes + LAUNCH_HOST_OFFSET, LAUNCH_HOST_SIZE, host);
}

void LaunchDataSetAccessString(ClientLaunchData* data, const char* access) {
  WriteTextField(data->bytes + LAUNCH_ACCESS_OFFSET, LAUNCH_ACCESS_SIZE, access);
}

void LaunchDataSetPort(ClientLaunchData* data, LaunchPort port, uint32_t value) {
  WriteU32(data->bytes + LaunchPortOffset(port), value);
}

void LaunchDataSetFullScreenFlag(ClientLaunchData* data, uint32_t value) {
  WriteU32(data->bytes + LAUNCH_FULL_SCREEN_OFFSET, value);
}

uint32_t LaunchDataFullScreenFlag(const ClientLaunchData& data) {
  const unsigned char* at = data.bytes + LAUNCH_FULL_SCREEN_OFFSET;
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
