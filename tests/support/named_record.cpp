/*
 * Reads the record file's path from the environment, opens it for appending (creating it if
 * absent), writes the line in one WriteFile call and closes it.
 */
#include "named_record.h"

#include <windows.h>

void AppendToNamedRecord(const wchar_t* variable, const char* line) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(variable, path, MAX_PATH);
  // Zero means the variable is unset; a length of MAX_PATH or more means the path did not fit, and
  // nothing is written.
  if (length == 0 || length >= MAX_PATH) return;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
  CloseHandle(file);
}
