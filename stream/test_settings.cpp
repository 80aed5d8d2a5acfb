#include "test_settings.h"

#include <errno.h>
#include <stdlib.h>

namespace {

const char kEnetWaitVariable[] = "KESTRIO_TEST_ENET_WAIT_MS";
const char kStatisticsSecondVariable[] = "KESTRIO_TEST_STATS_SECOND_MS";
const char kInputSendPauseVariable[] = "KESTRIO_TEST_INPUT_SEND_PAUSE_MS";

// The variable's positive whole number, or `otherwise`.
DWORD MillisecondsSetting(const char* name, DWORD otherwise) {
  // The process environment itself, not the C runtime's copy, so that a test's
  // SetEnvironmentVariable is seen.
  char text[16];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
  if (length == 0 || length >= sizeof(text)) {
    return otherwise;
  }
  if (text[0] < '0' || text[0] > '9') {
    return otherwise;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long value = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || value > 0x7fffffffUL) {
    return otherwise;
  }
  return static_cast<DWORD>(value);
}

}  // namespace

DWORD ControlStreamWaitMs(void) {
  return MillisecondsSetting(kEnetWaitVariable, CONTROL_STREAM_WAIT_MS);
}

DWORD StatisticsSecondMs(void) {
  return MillisecondsSetting(kStatisticsSecondVariable, STATISTICS_SECOND_MS);
}

DWORD InputSendPauseMs(void) { return MillisecondsSetting(kInputSendPauseVariable, 0); }
