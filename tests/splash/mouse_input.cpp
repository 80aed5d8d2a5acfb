/*
 * Drives the real cursor and buttons through SendInput and confirms each move by reading the
 * cursor back. Send builds a single mouse INPUT. MoveCursorTo converts pixels to absolute
 * coordinates with Normalise and polls until the cursor arrives or 2 s pass. Drag and Click are
 * built on MoveCursorTo and pause 40 ms after each step.
 */
#include "mouse_input.h"

namespace {

const int kDragSteps = 8;
const DWORD kStepPauseMs = 40;
const DWORD kCursorWaitMs = 2000;

void Send(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// Normalised coordinates are 0..65535 across the screen; rounding up lands on the pixel itself
// when the system scales back down by truncation.
LONG Normalise(LONG pixel, int extent) {
  // Rounding up matters: for pixel 100 on a 1920-wide screen, (6553600 + 1919) / 1920 gives 3414,
  // which scales back to 100, while plain division gives 3413 and lands on 99. The long long keeps
  // pixel * 65536 from overflowing 32 bits.
  return static_cast<LONG>((static_cast<long long>(pixel) * 65536 + extent - 1) / extent);
}

}  // namespace

bool MoveCursorTo(POINT point) {
  Send(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Normalise(point.x, GetSystemMetrics(SM_CXSCREEN)),
       Normalise(point.y, GetSystemMetrics(SM_CYSCREEN)));
  DWORD start = GetTickCount();
  for (;;) {
    POINT now = {};
    GetCursorPos(&now);
    if (now.x == point.x && now.y == point.y) return true;
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps.
    if (GetTickCount() - start >= kCursorWaitMs) return false;
    Sleep(10);
  }
}

void PressButton(MouseButton button) {
  Send(button == MouseButton::kLeft ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_RIGHTDOWN);
  Sleep(kStepPauseMs);
}

void ReleaseButton(MouseButton button) {
  Send(button == MouseButton::kLeft ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_RIGHTUP);
  Sleep(kStepPauseMs);
}

bool Drag(MouseButton button, POINT from, POINT to, POINT* pressedAt, POINT* releasedAt) {
  if (!MoveCursorTo(from)) return false;
  Sleep(kStepPauseMs);
  GetCursorPos(pressedAt);
  PressButton(button);
  bool moved = true;
  for (int step = 1; step <= kDragSteps; ++step) {
    // Integer steps truncate toward zero (a travel of 60 gives 7, 15, 22, ...), and step 8 always
    // lands exactly on `to`.
    POINT next = {from.x + (to.x - from.x) * step / kDragSteps,
                  from.y + (to.y - from.y) * step / kDragSteps};
    // MoveCursorTo is evaluated before `moved`, so later steps still run after a missed one; the
    // result is false if any step missed.
    moved = MoveCursorTo(next) && moved;
    Sleep(kStepPauseMs);
  }
  // Read before the release, so the caller learns where the button really came up.
  GetCursorPos(releasedAt);
  ReleaseButton(button);
  return moved;
}

bool Click(POINT point) {
  if (!MoveCursorTo(point)) return false;
  Sleep(kStepPauseMs);
  PressButton(MouseButton::kLeft);
  ReleaseButton(MouseButton::kLeft);
  return true;
}
