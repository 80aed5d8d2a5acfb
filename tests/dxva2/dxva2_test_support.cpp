/*
 * Helpers shared by the DXVA2 tests: FFmpeg's log routed into one process-wide list, a decoder
 * context tied to a zero-filled InputStream record through its opaque pointer, a window for
 * devices, and the final check that nothing is alive. The log list is a single global behind a
 * mutex, so overlapping captures share it. Each capture's constructor empties the list, and its
 * destructor restores FFmpeg's default callback.
 */
#include "dxva2_test_support.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "fake_decoder_service.h"
#include "ffmpeg_dxva2.h"
#include "platform_doubles.h"

namespace {

std::mutex g_logMutex;
std::vector<std::pair<int, std::string>> g_logLines;

// Formatting happens outside the lock, and text longer than the buffer is cut at 1023 characters.
// The first argument, FFmpeg's logging context, is ignored.
void CaptureLog(void*, int level, const char* format, va_list arguments) {
  char text[1024];
  vsnprintf(text, sizeof text, format, arguments);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.push_back({level, text});
}

}  // namespace

AvLogCapture::AvLogCapture() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.clear();
  av_log_set_callback(CaptureLog);
}

AvLogCapture::~AvLogCapture() { av_log_set_callback(av_log_default_callback); }

std::string AvLogCapture::Text() const {
  std::lock_guard<std::mutex> lock(g_logMutex);
  std::string text;
  for (const auto& line : g_logLines) text += line.second;
  return text;
}

int AvLogCapture::LevelOf(const std::string& part) const {
  std::lock_guard<std::mutex> lock(g_logMutex);
  for (const auto& line : g_logLines) {
    if (line.second.find(part) != std::string::npos) return line.first;
  }
  return -1;
}

HardwareContext::HardwareContext(AVCodecID codec, int width, int height) {
  const AVCodec* decoder = avcodec_find_decoder(codec);
  context_ = avcodec_alloc_context3(decoder);
  context_->width = context_->coded_width = width;
  context_->height = context_->coded_height = height;
  context_->thread_count = 1;
  // calloc leaves every field not set below as zero or null, including uninit, which the
  // destructor checks.
  record_ = static_cast<InputStream*>(calloc(1, sizeof(InputStream)));
  record_->decoderContext = context_;
  record_->decoder = decoder;
  record_->hwaccelKind = HWACCEL_AUTO;
  record_->deviceName = "dxva2";
  record_->activeHwaccelKind = HWACCEL_AUTO;
  context_->opaque = record_;
}

HardwareContext::~HardwareContext() {
  // The module's teardown runs while its context still exists. The record is freed last, with free
  // to match calloc.
  if (record_->uninit != nullptr) record_->uninit(context_);
  avcodec_free_context(&context_);
  free(record_);
}

HWND CreateDeviceWindow(bool visible, int width, int height) {
  static ATOM atom = 0;
  if (atom == 0) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Dxva2TestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    // Registration happens on the first call only. If it fails, the atom stays 0 and the next call
    // tries again.
    atom = RegisterClassW(&wc);
  }
  return CreateWindowExW(0, L"Dxva2TestWindow", L"dxva2", WS_POPUP | (visible ? WS_VISIBLE : 0),
                         0, 0, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

bool NothingAlive(std::string* detail) {
  std::string live, managers, fakes, d3d;
  // Each later call sits before `&& ok`, so every release step runs even after an earlier check
  // failed.
  bool ok = FakeDxva2LiveObjects(&live) == 0;
  ok = ReleaseTrackedManagers(&managers) && ok;
  ok = ReleaseFakeDxva2References(&fakes) && ok;
  ok = ReleaseTrackedD3DObjects(&d3d) && ok;
  if (detail != nullptr) *detail = live + "; " + managers + fakes + d3d;
  return ok;
}
