// Local input that reaches the streaming window as messages: mouse messages become input
// packets for the host, and a few key combinations act on the client itself. UI thread only.
#pragma once

#include <windows.h>

// Sends the input packet of a mouse message through the input sender, behind the keys the hook
// sent before it (moves only in 2D game mode; buttons and the wheel always). False for any
// other message.
bool HandleMouseMessage(UINT message, WPARAM wParam, LPARAM lParam);

// Takes the streaming window's mouse messages made no later than `time` (a message time) from
// the thread's queue, oldest first, and dispatches them, so that what they send goes before a key
// made after them. The keyboard hook is called as a sent message, which a thread takes before the
// input already waiting in its queue; on a thread slow to take its messages a key would overtake
// the click made before it. PeekMessage hands the thread's waiting sent messages to their
// procedures first whatever it is asked for, on Windows as under Wine: a call of the keyboard
// hook may come in from inside. A waiting quit message is left for the message loop. Nothing
// happens before the window exists, or on another thread, or while the window is in its own
// move or size loop (NoteMoveSizeLoop).
void DispatchMouseMessagesMadeBy(DWORD time);

// The window entered (WM_ENTERSIZEMOVE) or left (WM_EXITSIZEMOVE) the move or size loop of its
// title bar or frame. That loop takes the mouse messages itself, the button-up that ends it
// among them: one dispatched to the window instead would leave the window following the mouse.
void NoteMoveSizeLoop(bool inside);

// The key combinations of WM_KEYDOWN. True when the key quit the client (Ctrl+Shift+Enter,
// whichever of the three keys went down last).
bool HandleKeyDown(HWND window, WPARAM virtualKey);
