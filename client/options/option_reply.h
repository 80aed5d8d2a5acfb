// The host's reply to a special option (the CONTROL_PACKET_SPECIAL_OPTION layout): it confirms
// a request only when it has the option packet's type and kind and names the requested option;
// what the requester then applies is the reply's value, not the one it asked for. The length
// field is not looked at.
#pragma once

#include <stdint.h>

// True with *value when the first `length` bytes of `reply` confirm `option`. A reply too
// short to hold the value confirms nothing.
bool ReadOptionConfirmation(const uint8_t* reply, int length, uint16_t option, uint32_t* value);
