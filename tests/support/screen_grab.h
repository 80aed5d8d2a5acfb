// What the X display shows in a rectangle of the screen, read back through the screen DC.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// pixels holds width * height entries, row after row.
struct ScreenGrab {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top-down

  // Index y * width + x: with width 10, (3, 2) is entry 23. x and y must lie inside the grab.
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Writes a 24-bit BMP, for a person to look at.
  bool SaveBmp(const std::wstring& path) const;
};

// An empty grab (width and height 0) for an empty rectangle.
inline ScreenGrab GrabScreen(const RECT& area) {
  ScreenGrab grab;
  grab.width = area.right - area.left;
  grab.height = area.bottom - area.top;
  // A zero or negative width or height gives an empty grab without touching the screen.
  if (grab.width <= 0 || grab.height <= 0) return ScreenGrab();
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = grab.width;
  // A negative height makes the DIB top-down, so its rows are in the order of pixels.
  info.bmiHeader.biHeight = -grab.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The DIB section hands back a pointer to its pixel memory, so the grab reads the pixels
  // directly.
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, grab.width, grab.height, screen, area.left, area.top, SRCCOPY);
  // Makes sure the blit has landed in the DIB memory before it is read.
  GdiFlush();
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  grab.pixels.assign(pixels, pixels + static_cast<size_t>(grab.width) * grab.height);
  // The fourth byte is whatever the display left there, not an alpha.
  for (uint32_t& p : grab.pixels) p &= 0xFFFFFF;
  // The original object goes back into the memory DC before the bitmap is deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return grab;
}

inline bool ScreenGrab::SaveBmp(const std::wstring& path) const {
  // Each 24-bit row is padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets 16.
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  // A top-down file too, so rows are written in the grab's order.
  header.biHeight = -height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  file.bfType = 0x4D42;  // "BM"
  // 24-bit images have no colour table, so the pixels follow the two headers directly.
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride) * height;
  // Starts zeroed, which fills the row padding.
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = At(x, y);
      uint8_t* out = &rows[static_cast<size_t>(y) * stride + x * 3];
      // A BMP pixel is stored blue, green, red.
      out[0] = p & 0xFF;
      out[1] = (p >> 8) & 0xFF;
      out[2] = (p >> 16) & 0xFF;
    }
  }
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Stops at the first failed write.
  bool ok = WriteFile(handle, &file, sizeof file, &written, nullptr) &&
            WriteFile(handle, &header, sizeof header, &written, nullptr) &&
            WriteFile(handle, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
  CloseHandle(handle);
  return ok;
}
