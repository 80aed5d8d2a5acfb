// Pictures of the streaming client: PNG decoding through libpng, nearest-pixel resampling and
// 32-bit device-independent bitmaps that keep the alpha channel.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

// Pixels as R, G, B, A bytes (not premultiplied), rows top to bottom, no padding.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

enum ImageLoadResult {
  IMAGE_LOADED,
  IMAGE_NO_FILE,   // the file cannot be opened or read
  IMAGE_NOT_PNG,   // the bytes do not begin with the PNG signature
  IMAGE_BAD_PNG,   // a PNG that libpng cannot decode
  IMAGE_TOO_LARGE, // more pixels than IMAGE_MAX_PIXELS
};

// Pictures larger than this are refused rather than decoded (64 megapixels, 256 MB as RGBA).
enum : uint32_t { IMAGE_MAX_PIXELS = 64u * 1024u * 1024u };

// Decodes a whole PNG of any colour type and bit depth into 8-bit RGBA.
ImageLoadResult DecodePng(const uint8_t* bytes, size_t size, RgbaImage* image);
// The same for pictures of at most maxWidth x maxHeight: a larger one is refused
// (IMAGE_TOO_LARGE) from its header alone, before anything is allocated for its pixels.
ImageLoadResult DecodePngWithin(const uint8_t* bytes, size_t size, uint32_t maxWidth,
                                uint32_t maxHeight, RgbaImage* image);
ImageLoadResult LoadPngFile(const wchar_t* path, RgbaImage* image);

// The picture at width x height, each pixel taken from the nearest source pixel. An empty
// source or a size below 1 gives an empty picture.
RgbaImage ResampleNearest(const RgbaImage& source, int width, int height);

// A top-down 32-bit DIB section of the picture (B, G, R, A bytes per pixel, alpha as in the
// picture), or null for an empty picture or when GDI refuses. The caller deletes it.
HBITMAP MakeBitmap(const RgbaImage& image);

const char* ImageLoadResultText(ImageLoadResult result);
