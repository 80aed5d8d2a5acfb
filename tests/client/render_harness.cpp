/*
 * Creates test windows, waits on conditions while serving this thread's messages, grabs a window's
 * client area from the screen, and sorts pixels into the pure colours of the test pattern. The
 * window class is registered once, with a gray background. ClassOf treats each channel as on (160
 * or more), off (96 or less) or undecided. BarColourShares runs sampled pixels of each of the six
 * bars through ClassOf to measure how much of each bar shows its expected colour.
 */
#include "render_harness.h"

HWND CreateVideoWindow(int x, int y, int width, int height) {
  // The atom stays 0 while registration has not succeeded, so a failed registration is tried again
  // on the next call.
  static ATOM atom = 0;
  if (atom == 0) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrioVideoTestWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    atom = RegisterClassW(&wc);
  }
  HWND window = CreateWindowExW(0, L"KestrioVideoTestWindow", L"video", WS_POPUP | WS_VISIBLE, x,
                                y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
  // The predicate is never true, so the pump runs its full 100 ms and serves the messages the new
  // window got before the caller reads the screen.
  PumpUntil([] { return false; }, 100);
  return window;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    // After the timeout the predicate is asked once more, so a condition met during the last wait
    // still counts as success.
    if (GetTickCount() - start >= timeoutMs) return done();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Waits at most 1 ms for a new message, so `done` is polled about once a millisecond even when
    // no messages arrive.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
}

ScreenPicture GrabClientArea(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  // GetClientRect gives a rectangle whose origin is the client area's top left (0, 0); shifting it
  // by that corner's screen position gives the rectangle on screen.
  OffsetRect(&client, origin.x, origin.y);
  return GrabScreen(client);
}

ColourClass ClassOf(uint32_t rgb) {
  int channel[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                    static_cast<int>(rgb & 0xFF)};
  int bits = 0;
  for (int c = 0; c < 3; c++) {
    if (channel[c] >= 160) {
      // Red sets bit 4, green bit 2 and blue bit 1: for example 0xFFFF00 gives channels 255, 255,
      // 0 and bits 6, which is YELLOW.
      bits |= 4 >> c;
    } else if (channel[c] > 96) {
      // A channel from 97 to 159 is neither on nor off, so the pixel is not one of the pure
      // colours.
      return COLOUR_OTHER;
    }
  }
  // Indexed by the on-bits: 0 (all off) is BLACK and 7 (all on) is WHITE.
  static const ColourClass kByBits[8] = {BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, YELLOW, WHITE};
  return kByBits[bits];
}

const char* ColourName(ColourClass colour) {
  static const char* const kNames[] = {"other", "red",  "green", "yellow", "blue",
                                       "magenta", "cyan", "white", "black"};
  // The names follow the enum's order, so `colour` must be one of its values.
  return kNames[colour];
}

std::vector<double> BarColourShares(const ScreenPicture& picture) {
  static const ColourClass kBars[6] = {RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN};
  std::vector<double> shares;
  for (int bar = 0; bar < 6; bar++) {
    // Each bar's edges move in by a third of its width (width/18 of width/6): at width 640, bar 0
    // keeps x from 35 to 71, because 640/6 is 106 and 640/18 is 35.
    int left = picture.width * bar / 6 + picture.width / 18;
    int right = picture.width * (bar + 1) / 6 - picture.width / 18;
    int hits = 0, samples = 0;
    // Every third row and every third column is sampled.
    for (int y = picture.height / 10; y < picture.height * 6 / 10; y += 3) {
      for (int x = left; x < right; x += 3) {
        samples++;
        if (ClassOf(picture.At(x, y)) == kBars[bar]) hits++;
      }
    }
    // A bar that gets no samples (a picture too small) reports a share of 0 instead of dividing by
    // zero.
    shares.push_back(samples != 0 ? static_cast<double>(hits) / samples : 0.0);
  }
  return shares;
}
