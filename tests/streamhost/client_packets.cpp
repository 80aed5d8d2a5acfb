/*
 * Builds client packets byte for byte from hex pieces, with each multi-byte option field written
 * low byte first.
 */
#include "client_packets.h"

const char kAccessText[] = "0123456789abcdefghijklmnopqrstuv";

Bytes StartPacket1080pHevc() {
  Bytes packet = FromHex(
      "0802 00000044 00000000 02 8007 3804 3c000004 01 02030100 8007 3804 80969800");
  // Copies exactly 32 characters, leaving out the array's terminating zero.
  packet.insert(packet.end(), kAccessText, kAccessText + 32);
  Bytes tail = FromHex("1400 00000000");
  packet.insert(packet.end(), tail.begin(), tail.end());
  return packet;
}

Bytes OptionPacket(uint16_t option, uint32_t value) {
  Bytes packet = FromHex("1102 0000001c 00000005");
  packet.push_back(static_cast<uint8_t>(option));
  packet.push_back(static_cast<uint8_t>(option >> 8));
  for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(value >> (8 * i)));
  // 10 header bytes, 2 option bytes and 4 value bytes make 16, so 12 zero bytes fill it to 28.
  packet.resize(28, 0);
  return packet;
}
