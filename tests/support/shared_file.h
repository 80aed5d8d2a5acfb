// Reading a file that another process (a program under test, a double) may still be writing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Everything from byte `from` on; empty when the file cannot be opened.
inline std::string ReadSharedFile(const std::wstring& path, uint64_t from = 0) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  if (from > 0) {
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(from);
    SetFilePointerEx(file, offset, nullptr, FILE_BEGIN);
  }
  std::string text;
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}
