/*
 * Reads a file whole, checks its PNG signature and has libpng's simplified API decode it into
 * 8-bit RGBA, once the header's size passes the pixel limit and any width and height caps.
 * ResampleNearest scales a picture by picking source pixels, and MakeBitmap copies it into a
 * top-down 32-bit DIB. Each loader resets *image first, so any failure leaves an empty picture.
 */
#include "png_image.h"

#include <png.h>
#include <string.h>

namespace {

const size_t kPngSignatureSize = 8;
// Larger files are not pictures this client shows.
const DWORD kMaxFileBytes = 256u * 1024u * 1024u;

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  // A file above 256 MB is refused before anything is allocated; a failed GetFileSizeEx also gives
  // false.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxFileBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file is read as zero bytes without calling ReadFile, and DecodePng then refuses it
    // as shorter than a signature.
    ok = bytes->empty() ||
         (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
          got == bytes->size());
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

ImageLoadResult DecodePng(const uint8_t* bytes, size_t size, RgbaImage* image) {
  return DecodePngWithin(bytes, size, 0xffffffffu, 0xffffffffu, image);
}

ImageLoadResult DecodePngWithin(const uint8_t* bytes, size_t size, uint32_t maxWidth,
                                uint32_t maxHeight, RgbaImage* image) {
  *image = RgbaImage();
  if (bytes == nullptr || size < kPngSignatureSize || png_sig_cmp(bytes, 0, kPngSignatureSize) != 0) {
    return IMAGE_NOT_PNG;
  }
  png_image png;
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes, size)) return IMAGE_BAD_PNG;
  // A zero width or height counts as undecodable rather than as an empty picture.
  if (png.width == 0 || png.height == 0) {
    png_image_free(&png);
    return IMAGE_BAD_PNG;
  }
  // The product is taken in 64 bits, so a 70000 x 70000 header is compared whole rather than
  // wrapped.
  if (static_cast<uint64_t>(png.width) * png.height > IMAGE_MAX_PIXELS ||
      png.width > maxWidth || png.height > maxHeight) {
    png_image_free(&png);
    return IMAGE_TOO_LARGE;
  }
  // Asking for RGBA makes libpng convert any colour type and bit depth, so PNG_IMAGE_SIZE comes to
  // width x height x 4 bytes.
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  // Stride 0 lets libpng take the row width from the format; a null background leaves alpha as it
  // is.
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return IMAGE_BAD_PNG;
  }
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->pixels.swap(pixels);
  return IMAGE_LOADED;
}

ImageLoadResult LoadPngFile(const wchar_t* path, RgbaImage* image) {
  *image = RgbaImage();
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return IMAGE_NO_FILE;
  return DecodePng(bytes.data(), bytes.size(), image);
}

RgbaImage ResampleNearest(const RgbaImage& source, int width, int height) {
  RgbaImage result;
  if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0) return result;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // The source row is y scaled by source.height / height in 64 bits; e.g. 3 rows stretched to 6
    // take rows 0, 0, 1, 1, 2, 2.
    int sy = static_cast<int>(static_cast<int64_t>(y) * source.height / height);
    const uint8_t* sourceRow = source.pixels.data() + static_cast<size_t>(sy) * source.width * 4;
    uint8_t* row = result.pixels.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>(static_cast<int64_t>(x) * source.width / width);
      memcpy(row + static_cast<size_t>(x) * 4, sourceRow + static_cast<size_t>(sx) * 4, 4);
    }
  }
  return result;
}

HBITMAP MakeBitmap(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return nullptr;
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = image.width;
  info.bmiHeader.biHeight = -image.height;  // top-down, as the picture's rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A bitmap that came back without bits is deleted, so a null return leaves no GDI object behind.
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return nullptr;
  }
  const uint8_t* from = image.pixels.data();
  uint8_t* to = static_cast<uint8_t*>(bits);
  size_t count = static_cast<size_t>(image.width) * image.height;
  // Swaps bytes 0 and 2 of each pixel, since 32-bit BI_RGB DIBs store blue, green, red, alpha.
  for (size_t i = 0; i < count; ++i, from += 4, to += 4) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = from[3];
  }
  GdiFlush();
  return bitmap;
}

const char* ImageLoadResultText(ImageLoadResult result) {
  switch (result) {
    case IMAGE_LOADED: return "loaded";
    case IMAGE_NO_FILE: return "no file";
    case IMAGE_NOT_PNG: return "not a PNG";
    case IMAGE_BAD_PNG: return "unreadable PNG";
    case IMAGE_TOO_LARGE: return "too large";
  }
  return "?";
}
