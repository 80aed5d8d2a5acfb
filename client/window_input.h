// Local input that reaches the streaming window as messages: mouse messages become input
// packets for the host, and a few key combinations act on the client itself. UI thread only.
#pragma once

#include <windows.h>

// Sends the input packet of a mouse message through the input sender, behind the keys the hook
// sent before it (moves only in 2D game mode; buttons and the wheel always). False for any
// other message.
bool HandleMouseMessage(UINT message, WPARAM wParam, LPARAM lParam);

// The key combinations of WM_KEYDOWN. True when the key quit the client (Ctrl+Shift+Enter,
// whichever of the three keys went down last).
bool HandleKeyDown(HWND window, WPARAM virtualKey);
