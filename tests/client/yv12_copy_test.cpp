// The copy from a decoded picture into a YV12 surface, with odd sizes and padded line sizes
// as the decoder leaves them.
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "yv12_copy.h"

namespace {

// Each plane is offset by 80 and each sample varies with x and y, so a sample from the wrong
// plane, row or column shows; the cast wraps it to a byte.
uint8_t Sample(int plane, int x, int y) { return static_cast<uint8_t>(plane * 80 + x * 3 + y * 7); }

TEST(Yv12CopyTest, PlanesLandAtTheirOffsetsForEverySize) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {2, 2}, {3, 5}, {17, 9}, {64, 36}, {641, 361}, {638, 359}, {1920, 1080}};
  for (const auto& size : sizes) {
    const int w = size.width, h = size.height;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    ASSERT_EQ(av_frame_get_buffer(frame, 64), 0);
    ASSERT_GE(frame->linesize[1], ChromaSize(w));
    for (int plane = 0; plane < 3; plane++) {
      int pw = plane == 0 ? w : ChromaSize(w), ph = plane == 0 ? h : ChromaSize(h);
      for (int y = 0; y < ph; y++) {
        // The line padding past the picture is filled with 0xAA, so a copy that reads padding
        // instead of the picture's edge would show.
        for (int x = 0; x < frame->linesize[plane]; x++) {
          frame->data[plane][y * frame->linesize[plane] + x] = x < pw ? Sample(plane, x, y) : 0xAA;
        }
      }
    }

    // The mask rounds up to a multiple of 32; for example, 642 becomes 672.
    const int pitch = (EvenSize(w) + 31) & ~31;  // wider than the picture, as surfaces are
    const int surfaceHeight = EvenSize(h);
    // The two chroma planes take half the Y plane together, and the 64 extra bytes after them are
    // a guard checked below.
    std::vector<uint8_t> surface(pitch * surfaceHeight * 3 / 2 + 64, 0xEE);
    CopyPictureToYv12(frame->data, frame->linesize, w, h, surface.data(), {pitch, surfaceHeight});

    for (int y = 0; y < surfaceHeight; y++) {
      for (int x = 0; x < pitch; x++) {
        // Rows and columns past the picture but inside the even surface size must repeat its last
        // row and column. Pitch padding past that must stay 0xEE.
        int sx = x < w ? x : w - 1, sy = y < h ? y : h - 1;
        uint8_t want = x < EvenSize(w) ? Sample(0, sx, sy) : 0xEE;
        ASSERT_EQ(surface[y * pitch + x], want) << "Y at " << x << "," << y;
      }
    }
    const int chromaPitch = pitch / 2;
    // The planes are in YV12 order: V right after Y, then U, each at half the pitch.
    const uint8_t* v = surface.data() + pitch * surfaceHeight;
    const uint8_t* u = v + chromaPitch * (surfaceHeight / 2);
    for (int y = 0; y < surfaceHeight / 2; y++) {
      for (int x = 0; x < chromaPitch; x++) {
        bool inside = x < ChromaSize(w) && y < ChromaSize(h);
        ASSERT_EQ(v[y * chromaPitch + x], inside ? Sample(2, x, y) : 0xEE) << "V at " << x << "," << y;
        ASSERT_EQ(u[y * chromaPitch + x], inside ? Sample(1, x, y) : 0xEE) << "U at " << x << "," << y;
      }
    }
    EXPECT_EQ(surface[pitch * surfaceHeight * 3 / 2], 0xEE);  // nothing written past the surface
    av_frame_free(&frame);
  }
}

}  // namespace
