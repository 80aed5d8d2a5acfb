#include "call_log.h"

#include <windows.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "double_config.h"

namespace {

void AppendLine(const wchar_t* path, const char* line, DWORD length) {
  // One append-only write per line keeps lines whole even when several processes of a
  // test share the log.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, length, &written, nullptr);
  CloseHandle(file);
}

// Settings the double did not understand come first in the log, once, so a test that
// compares the calls sees its own typo.
void ReportConfigProblems(const DoubleConfig& config) {
  static LONG reported = 0;
  if (config.problems[0] == 0 || InterlockedExchange(&reported, 1) != 0) return;
  char line[sizeof config.problems + 32];
  int length = snprintf(line, sizeof line, "config-problem %s\n", config.problems);
  if (length > 0) AppendLine(config.callLog, line, static_cast<DWORD>(strlen(line)));
}

}  // namespace

void RecordCall(const char* format, ...) {
  const DoubleConfig& config = GetDoubleConfig();
  if (config.callLog[0] == 0) return;
  ReportConfigProblems(config);
  char line[2048];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (length < 0) return;
  if (length > static_cast<int>(sizeof line) - 2) length = static_cast<int>(sizeof line) - 2;
  line[length++] = '\n';
  AppendLine(config.callLog, line, static_cast<DWORD>(length));
}

unsigned long HandleNumber(const void* handle) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle));
}
