// ArrowPushProc: the cursor-push channel's thread.
#pragma once

#include <windows.h>

// Allocates the body buffer, connects (up to three tries, then the 0x5006 question), then
// until stopped asks for the current cursor every 15 ms and installs what arrives;
// reconnects once after a disconnect. 0 after a normal end, -1 when the buffer cannot be
// allocated or the user chose to go on without the channel.
DWORD WINAPI ArrowPushProc(LPVOID unused);
