// What the render tests and the render benchmark share: a visible window for the presenter,
// waiting while the test thread keeps serving its messages, and reading back what the screen
// shows in the window's client area.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "screen_grab.h"

// A visible pop-up window whose client area is width x height, at x, y on the screen.
HWND CreateVideoWindow(int x, int y, int width, int height);

// Serves the thread's messages until `done` returns true or `timeoutMs` has passed; the
// result is done's last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The render tests' name for a grab of the screen.
using ScreenPicture = ScreenGrab;
// What the screen shows of the window's client area.
ScreenPicture GrabClientArea(HWND window);

// Colour classes of the test pattern's bars: each channel clearly on or off.
enum ColourClass { COLOUR_OTHER, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE, BLACK };
ColourClass ClassOf(uint32_t rgb);
const char* ColourName(ColourClass colour);

// The share of samples in the middle third of each of the six vertical bars (red, green,
// yellow, blue, magenta, cyan from the left), taken between 10% and 60% of the height, that
// have the bar's colour class.
std::vector<double> BarColourShares(const ScreenPicture& picture);
