// What the X display shows in a rectangle of the screen, read back through the screen DC.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct ScreenGrab {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top-down

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Writes a 24-bit BMP, for a person to look at.
  bool SaveBmp(const std::wstring& path) const;
};

ScreenGrab GrabScreen(const RECT& area);
