// The test builds' timer-resolution requests (client/timer_period.h): the system's, each also
// noted in the file TIMER_RECORD_ENV_VAR names (kestrio_test_settings.h).
#include "timer_period.h"

#include <stdint.h>
#include <stdio.h>

#include "kestrio_test_settings.h"
#include "named_record.h"
#include "windows_tick.h"

namespace {

// Lines that fail to format or would not fit in 96 bytes are dropped, so only whole lines reach
// the record.
void Note(const char* request, UINT milliseconds, MMRESULT result) {
  char line[96];
  int size = snprintf(line, sizeof line, "%s ms=%u result=%u us=%llu\n", request, milliseconds,
                      static_cast<unsigned>(result),
                      static_cast<unsigned long long>(CounterMicroseconds()));
  if (size <= 0 || size >= static_cast<int>(sizeof line)) return;
  // L"" before the macro's narrow literal makes the joined literal a wide string.
  AppendToNamedRecord(L"" TIMER_RECORD_ENV_VAR, line);
}

}  // namespace

// The request is passed straight to the system and noted after it returns, so the record carries
// the system's result, which is returned unchanged.
MMRESULT WINAPI SystemBeginPeriod(UINT milliseconds) {
  MMRESULT result = timeBeginPeriod(milliseconds);
  Note("begin", milliseconds, result);
  return result;
}

MMRESULT WINAPI SystemEndPeriod(UINT milliseconds) {
  MMRESULT result = timeEndPeriod(milliseconds);
  Note("end", milliseconds, result);
  return result;
}
