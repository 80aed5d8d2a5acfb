/*
 * Builds the PNG pictures the cursor channel sends and the header packet that goes before each.
 * Ordinary pictures are drawn pixel by pixel into an RGBA buffer and encoded with libpng's
 * simplified write API. ClaimedSizePng instead assembles its chunks by hand with its own lengths
 * and CRC, since its header must state a size the data never fills. ChangingColour gives each
 * picture of a sequence its own non-black colour.
 */
#include "cursor_pictures.h"

#include <png.h>
#include <string.h>

#include "side_layout.h"

namespace {

// Pixels as R, G, B, A bytes, rows top to bottom.
std::vector<uint8_t> EncodeRgba(const std::vector<uint8_t>& pixels, int width, int height) {
  // The simplified API needs the struct zeroed and its version set before any call.
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only reports the size needed; the second writes into a buffer
  // of that size. A failure of either gives an empty vector, and row stride 0 means rows packed at
  // width * 4 bytes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr))
    return {};
  // Trims to the size the second call actually wrote.
  bytes.resize(size);
  return bytes;
}

void PutPixel(std::vector<uint8_t>* pixels, int width, int x, int y, uint32_t colour) {
  // No bounds check: x and y must lie inside the picture. Colour 0x112233 gives R 0x11, G 0x22, B
  // 0x33, always with alpha 0xff.
  uint8_t* p = pixels->data() + (static_cast<size_t>(y) * width + x) * 4;
  p[0] = static_cast<uint8_t>(colour >> 16);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour);
  p[3] = 0xff;
}

// CRC-32 computed bit by bit, without a table, as each PNG chunk carries one over its type and
// data.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBe32Into(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 3; i >= 0; --i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A chunk is the data's length, the type, the data, then a CRC over type and data only, which is
// why typeAt marks where the CRC input starts.
void AppendChunk(std::vector<uint8_t>* png, const char type[4], const std::vector<uint8_t>& data) {
  PutBe32Into(png, static_cast<uint32_t>(data.size()));
  size_t typeAt = png->size();
  png->insert(png->end(), type, type + 4);
  png->insert(png->end(), data.begin(), data.end());
  PutBe32Into(png, Crc32(png->data() + typeAt, 4 + data.size()));
}

}  // namespace

std::vector<uint8_t> SolidPng(uint32_t colour, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) PutPixel(&pixels, width, x, y, colour);
  }
  return EncodeRgba(pixels, width, height);
}

std::vector<uint8_t> ArrowPng() {
  const int width = 12, height = 19;
  const uint32_t edge = 0x202020, fill = 0xffffff;
  // All bytes start at zero, so pixels outside the arrow stay black with alpha 0.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    // The classic arrow: a right triangle down to row 12, then a short stem.
    int right = y < 12 ? y : (y < 16 ? 4 + (y - 12) / 2 : 5);
    // Row 5 spans x 0 to 5, row 13 spans 2 to 4, and rows 16 to 18 span 4 to 5; rows 0, 11 and 18
    // are drawn wholly as edge.
    int left = y < 12 ? 0 : (y < 16 ? 2 + (y - 12) / 2 : 4);
    // x < width keeps a row from running past the picture's right side.
    for (int x = left; x <= right && x < width; ++x) {
      bool border = x == left || x == right || y == 0 || y == height - 1 || y == 11;
      PutPixel(&pixels, width, x, y, border ? edge : fill);
    }
  }
  return EncodeRgba(pixels, width, height);
}

std::vector<uint8_t> ClaimedSizePng(uint32_t width, uint32_t height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> png(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBe32Into(&header, width);
  PutBe32Into(&header, height);
  // The IHDR data is width, height, bit depth 8, colour type 6, then zero bytes for compression,
  // filter and interlace.
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  AppendChunk(&png, "IHDR", header);
  // An empty zlib stream: the decoder finds out only after it has made room for the rows.
  AppendChunk(&png, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  AppendChunk(&png, "IEND", {});
  return png;
}

uint32_t ChangingColour(uint64_t n) {
  // An odd multiplier is a bijection on 24 bits; n + 1 keeps n = 0 away from black.
  uint32_t colour = static_cast<uint32_t>(((n + 1) * 0x9E3779B1ull) & 0xffffff);
  return colour == 0 ? 1 : colour;
}

std::vector<uint8_t> ArrowPushHeaderBytes(int width, int height, size_t bodyLength) {
  std::vector<uint8_t> header(ARROW_PUSH_HEADER_SIZE, 0);
  header[ARROW_PUSH_HEADER_OFFSET_MARK] = ARROW_PUSH_HEADER_MARK;
  // Each field is 16 bits, so a value is taken modulo 65536 and a field that would be 0 is written
  // as 1: a body of 65536 bytes gives 0 and is sent as 1.
  auto nonZero = [](size_t value) { return static_cast<uint16_t>(value == 0 ? 1 : value); };
  PutLe16(&header[ARROW_PUSH_HEADER_OFFSET_FIRST], nonZero(static_cast<size_t>(width) & 0xffff));
  PutLe16(&header[ARROW_PUSH_HEADER_OFFSET_SECOND], nonZero(static_cast<size_t>(height) & 0xffff));
  PutLe16(&header[ARROW_PUSH_HEADER_OFFSET_THIRD], nonZero(bodyLength & 0xffff));
  return header;
}
