/*
 * Opens and closes the FFmpeg decoder that the stream is shown with, and keeps its objects in
 * globals that the render thread shares. InitDxVideoDecoRender stores its arguments, closes any
 * earlier decoder, finds the H.264 or HEVC decoder, allocates the context and packet, and sizes
 * the context. It then tries the hardware path while g_hwDecode is set, and falls back to the
 * software decoder with the YUV presenter when that path reports it is unavailable. Every failure
 * after allocation goes through CloseDxVideoDecoder, so no half-opened decoder stays behind.
 */
#include "video_decoder_open.h"

#include <stdio.h>

#include "frame_handover.h"
#include "log_file.h"
#include "software_picture.h"
#include "video_decoder_hardware.h"
#include "yuv_presenter.h"

const AVCodec* g_avDecoder = nullptr;
AVCodecContext* g_avDecoderCtx = nullptr;
AVPacket* g_avPacket = nullptr;
HWND g_videoWindow = nullptr;
int g_videoWidth = 0, g_videoHeight = 0, g_videoHevc = 0;

void CloseDxVideoDecoder(void) {
  if (g_avDecoderCtx != nullptr) {
    // The decoder first: its frames refer to the hardware path's surfaces.
    avcodec_close(g_avDecoderCtx);
    CloseHardwarePath(g_avDecoderCtx);
  }
  // Both FFmpeg calls set the global to null and do nothing on null, so the repeated calls from
  // the failure paths cost nothing.
  avcodec_free_context(&g_avDecoderCtx);
  av_packet_free(&g_avPacket);
  FreeSoftwarePicture();
  g_avDecoder = nullptr;
}

static int OpenSoftwareDecoder(HWND window, int width, int height) {
  OnLogMessage("start SW-avc decoder \n");
  SetWindowTextW(window, L"Norvex\xFF08SW-AVC\xFF09");
  // The presenter copies 4:2:0 planes, so the context is marked with that layout before it is
  // opened.
  g_avDecoderCtx->pix_fmt = AV_PIX_FMT_YUV420P;
  if (!InitD3D_YUV(window, width, height)) {
    MessageBoxW(nullptr, L"InitD3D_YUV failed \n", L"test", MB_OK);
    OnLogMessage("InitD3D_YUV failed \n");
    return VIDEO_SETUP_SOFTWARE_FAILED;
  }
  int result = avcodec_open2(g_avDecoderCtx, g_avDecoder, nullptr);
  if (result < 0) {
    printf("error %x in avcodec_open2\n", result);
    OnLogMessage("error %x in avcodec_open2\n", result);
    return VIDEO_SETUP_SOFTWARE_FAILED;
  }
  return VIDEO_SETUP_OK;
}

int InitDxVideoDecoRender(HWND window, int width, int height, int hevc) {
  // The arguments are stored before any check, so they hold the latest request even when this
  // opening fails.
  g_videoWindow = window;
  g_videoWidth = width;
  g_videoHeight = height;
  g_videoHevc = hevc;
  if (window == nullptr) {
    OnLogMessage("InitDxVideoDecoRender hWnd is NULL\n");
    return VIDEO_SETUP_NO_WINDOW;
  }
  // Runs only after the window check, so a null window leaves an earlier decoder open.
  CloseDxVideoDecoder();

  AVCodecID codec = AV_CODEC_ID_H264;
  if (hevc) {
    OnLogMessage("start HW-hevc decoder \n");
    codec = AV_CODEC_ID_HEVC;
  } else {
    OnLogMessage("start HW-avc decoder \n");
  }
  g_avDecoder = avcodec_find_decoder(codec);
  if (g_avDecoder == nullptr) {
    OnLogMessage("init g_avDecoder failed \n");
    return VIDEO_SETUP_NO_DECODER;
  }
  g_avDecoderCtx = avcodec_alloc_context3(g_avDecoder);
  g_avPacket = av_packet_alloc();
  // If only one allocation succeeded, CloseDxVideoDecoder frees it.
  if (g_avDecoderCtx == nullptr || g_avPacket == nullptr) {
    OnLogMessage("init g_avDecoderCtx failed \n");
    CloseDxVideoDecoder();
    return VIDEO_SETUP_NO_CONTEXT;
  }
  g_avDecoderCtx->width = g_avDecoderCtx->coded_width = width;
  g_avDecoderCtx->height = g_avDecoderCtx->coded_height = height;

  // With g_hwDecode at 0 this stays UNAVAILABLE, and the default branch opens the software
  // decoder, for example for a 1920x1080 H.264 stream.
  HardwareOpenResult hardware = HARDWARE_DECODER_UNAVAILABLE;
  if (g_hwDecode) hardware = OpenHardwareDecoder(g_avDecoderCtx, g_avDecoder, window, hevc);
  int result;
  switch (hardware) {
    case HARDWARE_DECODER_OPENED: result = VIDEO_SETUP_OK; break;
    case HARDWARE_DECODER_NO_RECORD: result = VIDEO_SETUP_NO_INPUT_STREAM; break;
    case HARDWARE_DECODER_OPEN_FAILED: result = VIDEO_SETUP_HW_OPEN_FAILED; break;
    default: result = OpenSoftwareDecoder(window, width, height); break;
  }
  if (result != VIDEO_SETUP_OK) {
    CloseDxVideoDecoder();
    return result;
  }
  // Reached only after a successful opening; a failed opening requests no key frame.
  RequireKeyFrame();
  return VIDEO_SETUP_OK;
}
