// The system's tick count, behind one operation. The program the build ships reads
// GetTickCount (client/system_tick.cpp). The test builds link tests/support/windows_tick.cpp
// instead, where a test can make it move as Windows' does, a whole timer interrupt (15.625 ms)
// at a time, rather than at the moments Wine's tick count moves. The link chooses, as for
// stream/test_settings.h.
#pragma once

#include <windows.h>

// Milliseconds since the system started, wrapping after 49.7 days.
DWORD SystemTickMs(void);
