// The picture module (PNG decoding, nearest-pixel resampling, 32-bit bitmaps with alpha) and the
// loading picture built on it.
#include <gtest/gtest.h>

#include <windows.h>
#include <png.h>
#include <string.h>

#include <string>
#include <vector>

#include "loading_picture.h"
#include "png_image.h"
#include "test_folder.h"

namespace {

// A PNG of the given pixels in the given libpng format, encoded by libpng itself.
std::vector<uint8_t> EncodePng(int width, int height, png_uint_32 format,
                               const std::vector<uint8_t>& pixels) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

// 2x2, RGBA: red opaque, green half transparent, blue transparent, white opaque.
const std::vector<uint8_t> kQuad = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};

std::vector<uint8_t> Pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
  return std::vector<uint8_t>(p, p + 4);
}

TEST(PngImageTest, DecodesEveryColourTypeToRgba) {
  struct Case {
    const char* name;
    png_uint_32 format;
    std::vector<uint8_t> pixels;  // in `format`, 2x1
    std::vector<uint8_t> rgba;    // what the decoder gives
  } cases[] = {
      {"RGBA", PNG_FORMAT_RGBA, {10, 20, 30, 40, 50, 60, 70, 255},
       {10, 20, 30, 40, 50, 60, 70, 255}},
      {"RGB", PNG_FORMAT_RGB, {10, 20, 30, 200, 100, 0}, {10, 20, 30, 255, 200, 100, 0, 255}},
      {"grey", PNG_FORMAT_GRAY, {0, 255}, {0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey with alpha", PNG_FORMAT_GA, {255, 0, 255, 255}, {255, 255, 255, 0, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> png = EncodePng(2, 1, c.format, c.pixels);
    ASSERT_FALSE(png.empty());
    RgbaImage image;
    ASSERT_EQ(DecodePng(png.data(), png.size(), &image), IMAGE_LOADED);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.pixels, c.rgba);
  }
}

TEST(PngImageTest, RefusesWhatIsNoReadablePng) {
  std::vector<uint8_t> png = EncodePng(2, 2, PNG_FORMAT_RGBA, kQuad);
  ASSERT_FALSE(png.empty());
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1};
  RgbaImage image;
  EXPECT_EQ(DecodePng(jpeg, sizeof jpeg, &image), IMAGE_NOT_PNG);
  EXPECT_EQ(DecodePng(png.data(), 4, &image), IMAGE_NOT_PNG);
  EXPECT_EQ(DecodePng(png.data(), png.size() / 2, &image), IMAGE_BAD_PNG);
  EXPECT_EQ(image.width, 0);
  EXPECT_TRUE(image.pixels.empty());
  EXPECT_EQ(LoadPngFile(L"no such picture.png", &image), IMAGE_NO_FILE);
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// `png` with the size in its header changed (and the header's check sum made right again),
// its picture data left as it was.
std::vector<uint8_t> ClaimingSize(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  const size_t kIhdrType = 12, kIhdrData = 16, kIhdrCrc = 29;
  for (int i = 0; i < 4; ++i) {
    png[kIhdrData + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[kIhdrData + 4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  uint32_t crc = Crc32(&png[kIhdrType], kIhdrCrc - kIhdrType);
  for (int i = 0; i < 4; ++i) png[kIhdrCrc + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

TEST(PngImageTest, PicturesLargerThanAskedForAreRefusedFromTheirHeader) {
  struct Case {
    const char* what;
    int width, height;
    ImageLoadResult result;
  } cases[] = {
      {"256 x 256", 256, 256, IMAGE_LOADED},
      {"257 wide", 257, 1, IMAGE_TOO_LARGE},
      {"257 high", 1, 257, IMAGE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> grey(static_cast<size_t>(c.width) * c.height, 0x80);
    std::vector<uint8_t> png = EncodePng(c.width, c.height, PNG_FORMAT_GRAY, grey);
    RgbaImage image;
    EXPECT_EQ(DecodePngWithin(png.data(), png.size(), 256, 256, &image), c.result);
    EXPECT_EQ(image.width, c.result == IMAGE_LOADED ? c.width : 0);
  }
  // A header claiming 4096 x 4096 over the data of one pixel: the whole picture is made room
  // for only when it is allowed, and only then found broken.
  std::vector<uint8_t> claiming = ClaimingSize(EncodePng(1, 1, PNG_FORMAT_GRAY, {0}), 4096, 4096);
  RgbaImage image;
  EXPECT_EQ(DecodePngWithin(claiming.data(), claiming.size(), 256, 256, &image), IMAGE_TOO_LARGE);
  EXPECT_EQ(DecodePng(claiming.data(), claiming.size(), &image), IMAGE_BAD_PNG);
}

TEST(PngImageTest, ResamplesToTheNearestPixel) {
  RgbaImage quad;
  quad.width = 2;
  quad.height = 2;
  quad.pixels = kQuad;

  RgbaImage big = ResampleNearest(quad, 5, 3);
  ASSERT_EQ(big.width, 5);
  ASSERT_EQ(big.height, 3);
  // Columns 0-2 come from source column 0, 3-4 from column 1; rows 0-1 from row 0, row 2 from 1.
  const char* const expected[3] = {"RRRGG", "RRRGG", "BBBWW"};
  auto sourcePixel = [&](char name) {
    int index = name == 'R' ? 0 : name == 'G' ? 1 : name == 'B' ? 2 : 3;
    return std::vector<uint8_t>(kQuad.begin() + index * 4, kQuad.begin() + index * 4 + 4);
  };
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(Pixel(big, x, y), sourcePixel(expected[y][x])) << x << "," << y;
    }
  }

  RgbaImage small = ResampleNearest(quad, 1, 1);
  ASSERT_EQ(small.width, 1);
  EXPECT_EQ(Pixel(small, 0, 0), sourcePixel('R'));

  EXPECT_EQ(ResampleNearest(quad, 0, 5).width, 0);
  EXPECT_EQ(ResampleNearest(RgbaImage(), 4, 4).width, 0);
}

TEST(PngImageTest, BitmapIsTopDown32BitAndKeepsAlpha) {
  RgbaImage quad;
  quad.width = 2;
  quad.height = 2;
  quad.pixels = kQuad;
  HBITMAP bitmap = MakeBitmap(quad);
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION dib = {};
  ASSERT_EQ(GetObjectW(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmWidth, 2);
  EXPECT_EQ(dib.dsBm.bmHeight, 2);
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
  const uint8_t* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  ASSERT_NE(bits, nullptr);
  // The top row first: red, then half-transparent green.
  const std::vector<uint8_t> bgra(bits, bits + 16);
  EXPECT_EQ(bgra, (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255,
                                        255, 255}));
  DeleteObject(bitmap);
  EXPECT_EQ(MakeBitmap(RgbaImage()), nullptr);
}

// The loading picture from the working folder: a PNG becomes a bitmap of the requested size,
// anything else leaves none; dropping it twice is harmless.
class LoadingPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    previous_ = previous;
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.Path().c_str()));
  }
  void TearDown() override {
    DropLoadingPicture(nullptr);
    SetCurrentDirectoryW(previous_.c_str());
  }
  void WritePicture(const std::string& bytes) {
    ASSERT_TRUE(WriteWholeFile(JoinPath(folder_.Path(), LOADING_PICTURE_FILE_NAME), bytes));
  }

  TestFolder folder_;
  std::wstring previous_;
};

TEST_F(LoadingPictureTest, APngIsShownAtTheScreenSize) {
  std::vector<uint8_t> png = EncodePng(2, 2, PNG_FORMAT_RGBA, kQuad);
  WritePicture(std::string(png.begin(), png.end()));
  LoadLoadingPicture(64, 48);
  ASSERT_NE(g_loadingBitmap, nullptr);
  EXPECT_EQ(g_loadingBitmapWidth, 64);
  EXPECT_EQ(g_loadingBitmapHeight, 48);

  // Painted into a memory picture: the top-left quarter is red, the bottom-right one white.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 64, 48);
  HGDIOBJ old = SelectObject(dc, target);
  PaintLoadingPicture(dc, 64, 48);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 60, 40), RGB(255, 255, 255));
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);

  DropLoadingPicture(nullptr);
  EXPECT_EQ(g_loadingBitmap, nullptr);
  DropLoadingPicture(nullptr);
  EXPECT_EQ(g_loadingBitmap, nullptr);
}

TEST_F(LoadingPictureTest, NoPictureWithoutAReadablePng) {
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file at all
  } cases[] = {
      {"no file", ""},
      {"a JPEG by its name", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12)},
      {"a cut PNG", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(JoinPath(folder_.Path(), LOADING_PICTURE_FILE_NAME).c_str());
    if (!c.bytes.empty()) WritePicture(c.bytes);
    LoadLoadingPicture(64, 48);
    EXPECT_EQ(g_loadingBitmap, nullptr);
  }
}

}  // namespace
