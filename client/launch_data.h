// ClientLaunchData: the 128-byte record the launcher leaves in the shared-data library,
// with the streaming host, the access string and the ports of one stream. Numbers are
// little-endian; every field is read and written byte by byte at its offset below.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : size_t {
  LAUNCH_DATA_SIZE = 128,
  LAUNCH_HOST_OFFSET = 0,  // host name or dotted IPv4, zero-terminated
  LAUNCH_HOST_SIZE = 32,
  LAUNCH_ACCESS_OFFSET = 32,  // sent unchanged in the stream-start packet
  LAUNCH_ACCESS_SIZE = 32,
  LAUNCH_PORTS_OFFSET = 96,  // five 4-byte ports in LaunchPort order
  LAUNCH_PORT_SIZE = 4,
  LAUNCH_FULL_SCREEN_OFFSET = 116,  // 4 bytes; the client takes full screen from GetFullScreen2
  LAUNCH_FULL_SCREEN_SIZE = 4,
};

enum LaunchPort {
  LAUNCH_PORT_CONTROL = 0,        // control stream (ENet)
  LAUNCH_PORT_VIDEO = 1,          // video (UDP)
  LAUNCH_PORT_AUDIO = 2,          // audio (UDP)
  LAUNCH_PORT_NETWORK_DELAY = 3,  // network-delay channel (ENet)
  LAUNCH_PORT_CURSOR_PUSH = 4,    // cursor push (ENet)
  LAUNCH_PORT_COUNT = 5,
};

struct ClientLaunchData {
  unsigned char bytes[LAUNCH_DATA_SIZE];
};

inline size_t LaunchPortOffset(LaunchPort port) {
  return LAUNCH_PORTS_OFFSET + static_cast<size_t>(port) * LAUNCH_PORT_SIZE;
}

// Copies the record at `source` into `data`; a null `source` leaves `data` zeroed and
// returns false.
bool LoadClientLaunchData(ClientLaunchData* data, const unsigned char* source);

// The host text, always zero-terminated (at most LAUNCH_HOST_SIZE - 1 characters).
void LaunchDataHost(const ClientLaunchData& data, char host[LAUNCH_HOST_SIZE]);

// The access-string field as the stream-start packet carries it: the bytes up to the
// first zero, zero-filled after it. A string of the field's full length has no zero.
void LaunchDataAccessString(const ClientLaunchData& data, char access[LAUNCH_ACCESS_SIZE]);

// A port: the low 16 bits of its 4-byte field.
uint16_t LaunchDataPort(const ClientLaunchData& data, LaunchPort port);
