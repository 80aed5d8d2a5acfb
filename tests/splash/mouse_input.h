// Mouse input sent inside the Wine session with SendInput, as a user's mouse would arrive: the
// window under the cursor (or holding the capture) gets it through its own message queue.
#pragma once

#include <windows.h>

enum class MouseButton { kLeft, kRight };

// Puts the cursor on the point; true once the cursor is read back there.
bool MoveCursorTo(POINT point);
void PressButton(MouseButton button);
void ReleaseButton(MouseButton button);
// Press at `from`, travel to `to` in steps, release there. Returns where the cursor really went
// down and came up, which is what the window must follow.
bool Drag(MouseButton button, POINT from, POINT to, POINT* pressedAt, POINT* releasedAt);
bool Click(POINT point);
