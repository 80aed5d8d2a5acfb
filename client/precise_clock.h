// Milliseconds from the performance counter, which moves by far less than a millisecond on every
// system; the tick count (GetTickCount) moves a whole timer interrupt at a time, 10 to 16 ms on
// Windows. Waits of a few milliseconds are timed by it.
#pragma once

#include <windows.h>

#include <stdint.h>

// Whole milliseconds since an arbitrary start, wrapping like a tick count: two readings are
// compared by their difference.
DWORD PreciseMs(void);

// The performance counter itself, and how far it moves in a second.
int64_t PreciseTicks(void);
int64_t PreciseTicksPerSecond(void);
