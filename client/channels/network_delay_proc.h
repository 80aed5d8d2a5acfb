// NetworkDelayProc: the network-delay channel's thread.
#pragma once

#include <windows.h>

// Connects (up to three tries, then the 0x5005 question), then until stopped: measures the
// delay and reports it, polls for a server operation and carries it out, about every two
// seconds; reconnects once after each failed probe or a poll that found the peer gone.
// 0 after a normal end, -1 when the user chose to go on without the channel.
DWORD WINAPI NetworkDelayProc(LPVOID unused);
