// The packet that the stock-peer interop tests send each way: larger than the 900-byte
// MTU, so it travels in fragments and checks that both builds cut and join them alike.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { kInteropPayloadSize = 3000 };

inline uint8_t InteropPayloadByte(size_t index) {
  return static_cast<uint8_t>(index * 7 + 3);
}

inline void FillInteropPayload(uint8_t* data) {
  for (size_t i = 0; i < kInteropPayloadSize; ++i) data[i] = InteropPayloadByte(i);
}

inline bool IsInteropPayload(const uint8_t* data, size_t length) {
  if (length != kInteropPayloadSize) return false;
  for (size_t i = 0; i < length; ++i)
    if (data[i] != InteropPayloadByte(i)) return false;
  return true;
}
