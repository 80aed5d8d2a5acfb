// The double's record of calls: one line per call, appended and flushed at once, so a
// test can read it while the program under test still runs.
#pragma once

#include <stdio.h>  // __MINGW_PRINTF_FORMAT

// Appends one line (printf-style; the newline is added) to the configured call log.
void RecordCall(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));

// A window handle as the call log writes it.
unsigned long HandleNumber(const void* handle);
