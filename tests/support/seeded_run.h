// What the long seeded runs (the soak tests, the mutation run) share: their size and seed read
// from the environment, and one generator, so that the seed a failure reports replays the
// same cases.
#pragma once

#include <windows.h>
#include <stdint.h>
#include <stdlib.h>

// The environment variable `name` as a decimal or 0x-hexadecimal number; `fallback` when it is
// not set or is not wholly a number.
inline uint64_t SettingNumber(const char* name, uint64_t fallback) {
  char text[32] = {0};
  DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  if (length == 0 || length >= sizeof text) return fallback;
  char* end = nullptr;
  unsigned long long value = strtoull(text, &end, 0);
  return end != text && *end == '\0' ? value : fallback;
}

// splitmix64: small, fast and the same everywhere.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};
