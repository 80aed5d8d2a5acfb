#include "pushed_cursor.h"

#include <string.h>

#include <vector>

#include "client_window.h"
#include "log_file.h"

HCURSOR volatile g_pushedCursor = nullptr;

namespace {

// Cursor-push thread only.
std::vector<unsigned char> g_lastBody;
bool g_failing = false;
// A replaced cursor the window has not been handed yet (its queue was full); no new cursor is
// made until it has been.
HCURSOR g_retiredWaiting = nullptr;

void NoteFailure(const char* why) {
  if (!g_failing) OnLogMessage("pushed cursor image not used: %s \n", why);
  g_failing = true;
}

bool HandOver(HCURSOR retired) {
  if (PostMessageW(g_mainWnd, WM_PUSHED_CURSOR_RETIRED, reinterpret_cast<WPARAM>(retired), 0)) {
    return true;
  }
  // Without a window nothing can still show the cursor.
  if (g_mainWnd == nullptr || !IsWindow(g_mainWnd)) {
    DestroyCursor(retired);
    return true;
  }
  return false;
}

}  // namespace

bool BuildCursorBitmaps(const RgbaImage& picture, HBITMAP* mask, HBITMAP* colour) {
  *mask = nullptr;
  *colour = nullptr;
  const int width = picture.width, height = picture.height;
  if (width <= 0 || height <= 0) return false;
  // Monochrome rows are padded to 16 bits; a set bit is white.
  const size_t maskStride = static_cast<size_t>((width + 15) / 16) * 2;
  std::vector<uint8_t> maskBits(maskStride * height, 0);
  std::vector<uint8_t> colourBits(static_cast<size_t>(width) * height * 4, 0);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* rgba = picture.pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      if (rgba[0] == 0 && rgba[1] == 0 && rgba[2] == 0) {
        maskBits[y * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        continue;
      }
      uint8_t* bgra = colourBits.data() + (static_cast<size_t>(y) * width + x) * 4;
      bgra[0] = rgba[2];
      bgra[1] = rgba[1];
      bgra[2] = rgba[0];
    }
  }

  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  *mask = CreateBitmap(width, height, 1, 1, maskBits.data());
  *colour = CreateCompatibleBitmap(screen, width, height);
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as the picture's rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  bool filled = *colour != nullptr &&
                SetDIBits(screen, *colour, 0, height, colourBits.data(), &info, DIB_RGB_COLORS) ==
                    height;
  ReleaseDC(nullptr, screen);
  if (*mask == nullptr || !filled) {
    if (*mask != nullptr) DeleteObject(*mask);
    if (*colour != nullptr) DeleteObject(*colour);
    *mask = nullptr;
    *colour = nullptr;
    return false;
  }
  return true;
}

void MakeAndInstallPushedCursor(const unsigned char* body, int length) {
  if (body == nullptr || length <= 0) return;
  if (g_retiredWaiting != nullptr) {
    if (!HandOver(g_retiredWaiting)) return;
    g_retiredWaiting = nullptr;
  }
  size_t size = static_cast<size_t>(length);
  // At the channel's rate the same image arrives again and again: nothing to rebuild.
  if (g_lastBody.size() == size && memcmp(g_lastBody.data(), body, size) == 0) return;

  RgbaImage picture;
  ImageLoadResult decoded =
      DecodePngWithin(body, size, PUSHED_CURSOR_MAX_SIDE, PUSHED_CURSOR_MAX_SIDE, &picture);
  if (decoded != IMAGE_LOADED) {
    // The same body would fail the same way.
    g_lastBody.assign(body, body + size);
    NoteFailure(ImageLoadResultText(decoded));
    return;
  }
  HBITMAP mask = nullptr, colour = nullptr;
  if (!BuildCursorBitmaps(picture, &mask, &colour)) {
    NoteFailure("no bitmaps");
    return;
  }
  ICONINFO info;
  memset(&info, 0, sizeof info);
  info.fIcon = FALSE;  // a cursor, its hot spot the top-left pixel
  info.xHotspot = 0;
  info.yHotspot = 0;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HCURSOR cursor = CreateIconIndirect(&info);
  // The cursor holds copies of both.
  DeleteObject(mask);
  DeleteObject(colour);
  if (cursor == nullptr) {
    NoteFailure("no cursor");
    return;
  }
  g_lastBody.assign(body, body + size);
  g_failing = false;

  HCURSOR replaced = g_pushedCursor;
  SetClassLongW(g_mainWnd, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<LONG_PTR>(cursor)));
  g_pushedCursor = cursor;
  if (replaced != nullptr && !HandOver(replaced)) g_retiredWaiting = replaced;
}

void SetPushedCursor(void) {
  HCURSOR cursor = g_pushedCursor;
  if (cursor != nullptr) SetCursor(cursor);
}

void RetirePushedCursor(HCURSOR retired) {
  if (retired == nullptr || retired == g_pushedCursor) return;
  if (GetCursor() == retired) SetCursor(g_pushedCursor);
  DestroyCursor(retired);
}

void ForgetPushedCursorBody(void) {
  g_lastBody.clear();
  g_failing = false;
}
