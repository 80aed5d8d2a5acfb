/*
 * Converts between byte vectors and the space-separated hex text the control-stream tests write
 * and print; BytesOf copies raw memory into a vector.
 */
#include "control_test_bytes.h"

#include <stdio.h>
#include <stdlib.h>

Bytes HexBytes(const std::string& text) {
  Bytes bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits += c;
    // A trailing unpaired digit never reaches two characters, so it is dropped.
    if (digits.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(strtoul(digits.c_str(), nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

std::string HexText(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < bytes.size(); i++) {
    snprintf(pair, sizeof(pair), i == 0 ? "%02x" : " %02x", bytes[i]);
    text += pair;
  }
  return text;
}

Bytes BytesOf(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return Bytes(p, p + size);
}
