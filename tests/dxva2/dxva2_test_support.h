// What the DXVA2 tests share: FFmpeg's log captured, a decoder context with its InputStream
// record as the opening of the decoder makes it, and the check that nothing the module made
// is still alive.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "input_stream.h"

// Collects FFmpeg's log lines (every level) while it exists.
class AvLogCapture {
 public:
  AvLogCapture();
  ~AvLogCapture();
  std::string Text() const;
  bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
  // The level of the first line that contains `part`, or -1.
  int LevelOf(const std::string& part) const;
};

// An unopened FFmpeg decoder context for `codec` at width x height with a zero-filled
// InputStream record on its opaque pointer, filled as the hardware opening fills it.
class HardwareContext {
 public:
  HardwareContext(AVCodecID codec, int width, int height);
  ~HardwareContext();  // Dxva2Uninit when the module left anything, then frees both
  AVCodecContext* get() const { return context_; }
  InputStream* record() const { return record_; }

 private:
  AVCodecContext* context_ = nullptr;
  InputStream* record_ = nullptr;
};

// A window of the test's own for the module's devices (hidden unless asked).
HWND CreateDeviceWindow(bool visible, int width = 320, int height = 240);

// True when neither the fake decoder service nor the platform doubles keep anything alive and
// every device and Direct3D object they saw had no other reference left. Drops the fakes'
// own references, so it is the last check of a case; `detail` says what was left.
bool NothingAlive(std::string* detail);
