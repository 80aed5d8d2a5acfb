// ClientLaunchData from the launcher's side: the writers the shared-data double fills its record
// with (and tests build records with), and the full-screen flag, which the streaming client
// never reads (it takes full screen from GetFullScreen2).
#pragma once

#include <stdint.h>

#include "launch_data.h"

// Texts are written up to their first zero or the field's end, the rest of the field zeroed.
void LaunchDataSetHost(ClientLaunchData* data, const char* host);
void LaunchDataSetAccessString(ClientLaunchData* data, const char* access);
// The whole 4-byte field; the client reads its low 16 bits.
void LaunchDataSetPort(ClientLaunchData* data, LaunchPort port, uint32_t value);
void LaunchDataSetFullScreenFlag(ClientLaunchData* data, uint32_t value);
uint32_t LaunchDataFullScreenFlag(const ClientLaunchData& data);
