// Checks of the packets the client sends that the double answers: every fixed byte is
// compared with what it must be, and each departure is named, so a test sees exactly which
// field the client got wrong.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// Packet type of the header; 0 when the packet is too short to have one.
uint16_t PacketType(const uint8_t* data, size_t size);

struct StreamStartCheck {
  std::string problems;  // empty when every fixed byte is right; "a,b,..." otherwise
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t hevcAllowed = 0;
  std::string accessHex;  // the 32 access bytes; "-" when the packet is too short
};

// Reads a packet whose header says stream start.
StreamStartCheck CheckStreamStart(const uint8_t* data, size_t size);

struct SpecialOptionCheck {
  std::string problems;
  uint16_t option = 0;
  uint32_t value = 0;
};

// Reads a packet whose header says special option. Option and value are read whenever the
// packet reaches them, even when other fields are wrong.
SpecialOptionCheck CheckSpecialOption(const uint8_t* data, size_t size);
