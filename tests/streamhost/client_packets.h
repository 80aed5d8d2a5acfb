// Packets as the streaming client sends them, written out byte for byte so that the tests do
// not lean on the double's own layout code.
#pragma once

#include <stdint.h>

#include "control_client.h"

// The stream-start packet of a 1920 x 1080 screen with HEVC allowed and the access string
// kAccessText.
Bytes StartPacket1080pHevc();
extern const char kAccessText[];  // 32 characters

// A special-option packet (28 bytes).
Bytes OptionPacket(uint16_t option, uint32_t value);
