#include "test_settings.h"

#include <errno.h>
#include <stdlib.h>

namespace {

const char kEnetWaitVariable[] = "KESTRIO_TEST_ENET_WAIT_MS";

}  // namespace

DWORD ControlStreamWaitMs(void) {
  // The process environment itself, not the C runtime's copy, so that a test's
  // SetEnvironmentVariable is seen.
  char text[16];
  DWORD length = GetEnvironmentVariableA(kEnetWaitVariable, text, sizeof(text));
  if (length == 0 || length >= sizeof(text)) {
    return CONTROL_STREAM_WAIT_MS;
  }
  if (text[0] < '0' || text[0] > '9') {
    return CONTROL_STREAM_WAIT_MS;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long value = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || value > 0x7fffffffUL) {
    return CONTROL_STREAM_WAIT_MS;
  }
  return static_cast<DWORD>(value);
}
