// Frame buffers out of the surface pool, asked for the way FFmpeg asks for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "dxva2_test_support.h"
#include "fake_decoder_service.h"
#include "ffmpeg_dxva2.h"
#include "platform_doubles.h"

namespace {

class Dxva2SurfacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateDeviceWindow(false);
    UsePlatformDoubles(FAIL_NOTHING);
    UseFakeDecoderService(DefaultFakeScript());
    context_ = new HardwareContext(AV_CODEC_ID_H264, 640, 360);
    ASSERT_EQ(Dxva2Init(context_->get(), window_), 0);
  }
  void TearDown() override {
    for (AVFrame*& frame : frames_) av_frame_free(&frame);
    delete context_;
    std::string detail;
    EXPECT_TRUE(NothingAlive(&detail)) << detail;
    UseRealPlatform();
    DestroyWindow(window_);
  }

  Dxva2Context* Dxva2() const { return context_->record()->dxva2Context; }

  // A buffer request as FFmpeg makes it; the frame is kept until Release or the end.
  int Get(int width = 640, int height = 360) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_DXVA2_VLD;
    frame->width = width;
    frame->height = height;
    int result = Dxva2GetBuffer(context_->get(), frame, 0);
    if (result < 0) {
      av_frame_free(&frame);
      return result;
    }
    frames_.push_back(frame);
    for (uint32_t i = 0; i < Dxva2()->surfaceCount; i++) {
      if (reinterpret_cast<uint8_t*>(Dxva2()->surfaces[i]) == frame->data[3]) {
        return static_cast<int>(i);
      }
    }
    return -100;  // a surface that is not in the pool
  }
  // FFmpeg lets go of the oldest frame still held that uses surface `index`.
  void Release(int index) {
    for (size_t f = 0; f < frames_.size(); f++) {
      if (frames_[f]->data[3] == reinterpret_cast<uint8_t*>(surfaces_.empty()
                                                                 ? Dxva2()->surfaces[index]
                                                                 : surfaces_[index])) {
        av_frame_free(&frames_[f]);
        frames_.erase(frames_.begin() + static_cast<long>(f));
        return;
      }
    }
    ADD_FAILURE() << "no frame holds surface " << index;
  }
  int InUse() const {
    int count = 0;
    for (uint32_t i = 0; i < Dxva2()->surfaceCount; i++) count += Dxva2()->surfaceInfos[i].inUse;
    return count;
  }

  HWND window_ = nullptr;
  HardwareContext* context_ = nullptr;
  std::vector<AVFrame*> frames_;
  std::vector<IDirect3DSurface9*> surfaces_;  // the pool as it was, once it is gone
};

TEST_F(Dxva2SurfacesTest, OneFrameAtATimeCyclesThroughThePoolLongestUnusedFirst) {
  std::vector<int> order;
  for (int i = 0; i < 24; i++) {
    int index = Get();
    order.push_back(index);
    Release(index);
  }
  std::vector<int> expected = {0, 0};
  for (int i = 1; i < 20; i++) expected.push_back(i);
  expected.insert(expected.end(), {0, 1, 2});
  EXPECT_EQ(order, expected);
  EXPECT_EQ(InUse(), 0);
}

TEST_F(Dxva2SurfacesTest, TwentyFirstRequestIsRefusedUntilOneIsReleased) {
  for (int i = 0; i < 20; i++) ASSERT_EQ(Get(), i);
  EXPECT_EQ(InUse(), 20);
  {
    AvLogCapture log;
    EXPECT_EQ(Get(), AVERROR(ENOMEM));
    EXPECT_TRUE(log.Contains("No free DXVA2 surface!\n")) << log.Text();
    EXPECT_EQ(log.LevelOf("No free DXVA2 surface!\n"), AV_LOG_ERROR);
  }
  EXPECT_EQ(Dxva2()->surfaceCount, 20u) << "the pool is never enlarged";
  Release(7);
  EXPECT_EQ(Get(), 7);
  EXPECT_EQ(Get(), AVERROR(ENOMEM));
  // Each buffer holds the surface and the decoder: 20 frames, 20 references on the decoder.
  IDirectXVideoDecoder* decoder = Dxva2()->decoder;
  decoder->AddRef();
  EXPECT_EQ(decoder->Release(), 21u);
}

TEST_F(Dxva2SurfacesTest, ReleaseAfterThePoolIsGoneOnlyDropsReferences) {
  ASSERT_EQ(Get(), 0);
  ASSERT_EQ(Get(), 1);
  surfaces_.assign(Dxva2()->surfaces, Dxva2()->surfaces + Dxva2()->surfaceCount);
  Dxva2DestroyDecoder(context_->get());
  EXPECT_EQ(Dxva2()->surfaceCount, 0u);
  // The frames still hold their surfaces and the old decoder.
  std::string detail;
  EXPECT_EQ(FakeDxva2LiveObjects(&detail), 1 + 1 + 2) << detail;
  Release(0);
  EXPECT_EQ(FakeDxva2LiveObjects(&detail), 1 + 1 + 1) << detail;

  // A new pool: a frame of the old one comes back and changes nothing in it.
  ASSERT_EQ(Dxva2CreateDecoder(context_->get()), 0);
  ASSERT_EQ(Get(), 0);
  Release(1);
  EXPECT_EQ(InUse(), 1);
  EXPECT_EQ(Dxva2()->surfaceInfos[0].inUse, 1);
  surfaces_.clear();
}

TEST_F(Dxva2SurfacesTest, FrameLargerThanTheSurfacesIsRefused) {
  struct SizeCase {
    int width, height;
    bool fits;
  };
  // The pool of a 640 x 360 H.264 stream holds 640 x 368.
  const SizeCase cases[] = {
      {640, 360, true}, {640, 368, true}, {320, 180, true},
      {641, 360, false}, {640, 369, false}, {1920, 1080, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    AvLogCapture log;
    int index = Get(c.width, c.height);
    if (c.fits) {
      EXPECT_GE(index, 0);
      Release(index);
    } else {
      EXPECT_EQ(index, AVERROR(EINVAL));
      EXPECT_TRUE(log.Contains("cannot hold")) << log.Text();
    }
    EXPECT_EQ(InUse(), 0);
  }
}

}  // namespace
