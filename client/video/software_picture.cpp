/*
 * Hands decoded frames to RenderD3D_YUV, converting them to YUV 4:2:0 when needed. Frames already
 * in 4:2:0 planar go straight through. Other formats go through PrepareConversion, which keeps the
 * cached scaler in step with the frame and makes the picture g_yuvBuffer anew only when the frame
 * size changes; sws_scale then fills it. FreeSoftwarePicture releases everything and clears the
 * remembered size.
 */
#include "software_picture.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "yuv_presenter.h"

SwsContext* g_swsCtx = nullptr;
AVFrame* g_yuvFrame = nullptr;
unsigned char* g_yuvBuffer = nullptr;

static int s_yuvWidth = 0;  // size g_yuvBuffer was made for
static int s_yuvHeight = 0;

static bool PresentableAsIs(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

static bool PrepareConversion(const AVFrame* frame) {
  g_swsCtx = sws_getCachedContext(g_swsCtx, frame->width, frame->height,
                                  static_cast<AVPixelFormat>(frame->format), frame->width,
                                  frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                  nullptr, nullptr);
  if (g_swsCtx == nullptr) return false;
  if (g_yuvFrame == nullptr && (g_yuvFrame = av_frame_alloc()) == nullptr) return false;
  // The target format never changes, so the same size means the same layout, and g_yuvFrame's
  // planes still point into the buffer.
  if (g_yuvBuffer != nullptr && s_yuvWidth == frame->width && s_yuvHeight == frame->height) {
    return true;
  }
  av_freep(&g_yuvBuffer);
  // Cleared first, so that a failed allocation below makes the next call try again; 1920x1080
  // needs 3110400 bytes.
  s_yuvWidth = s_yuvHeight = 0;
  int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, frame->width, frame->height, 1);
  if (size <= 0) return false;
  g_yuvBuffer = static_cast<unsigned char*>(av_malloc(size));
  if (g_yuvBuffer == nullptr) return false;
  av_image_fill_arrays(g_yuvFrame->data, g_yuvFrame->linesize, g_yuvBuffer, AV_PIX_FMT_YUV420P,
                       frame->width, frame->height, 1);
  s_yuvWidth = frame->width;
  s_yuvHeight = frame->height;
  return true;
}

int PresentSoftwarePicture(const AVFrame* frame) {
  if (PresentableAsIs(frame->format)) {
    return RenderD3D_YUV(frame->data, frame->linesize, frame->width, frame->height);
  }
  if (!PrepareConversion(frame)) return 0;
  sws_scale(g_swsCtx, frame->data, frame->linesize, 0, frame->height, g_yuvFrame->data,
            g_yuvFrame->linesize);
  return RenderD3D_YUV(g_yuvFrame->data, g_yuvFrame->linesize, frame->width, frame->height);
}

void FreeSoftwarePicture(void) {
  sws_freeContext(g_swsCtx);
  g_swsCtx = nullptr;
  av_freep(&g_yuvBuffer);
  av_frame_free(&g_yuvFrame);
  s_yuvWidth = s_yuvHeight = 0;
}
