/*
 * Writes the record. The path is read into a buffer once, and RecordLine appends each line with
 * its tick count by opening, writing and closing the file every time. The remaining helpers turn
 * handles, rectangles and texts into the record's value forms.
 */
#include "double_record.h"

#include <stdint.h>
#include <stdio.h>

namespace {

wchar_t g_recordPath[MAX_PATH];

}  // namespace

void OpenDoubleRecord() {
  DWORD length = GetEnvironmentVariableW(L"RDPCONTROL_DOUBLE_RECORD", g_recordPath, MAX_PATH);
  // An absent variable, or a path too long for the buffer (length >= MAX_PATH), leaves recording
  // off.
  if (length == 0 || length >= MAX_PATH) g_recordPath[0] = 0;
}

void RecordLine(const std::string& fields) {
  if (g_recordPath[0] == 0) return;
  char time[40];
  // The time field carries its own leading blank and the line's newline.
  snprintf(time, sizeof time, " t=%llu\n", static_cast<unsigned long long>(GetTickCount64()));
  std::string line = fields + time;
  // One append per line keeps lines whole beside other writers.
  HANDLE file = CreateFileW(g_recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': quoted += "\\\\"; break;
      case '"': quoted += "\\\""; break;
      case '\r': quoted += "\\r"; break;
      case '\n': quoted += "\\n"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

std::string BstrValue(BSTR text) {
  if (text == nullptr) return "null";
  // SysStringLen counts wide characters, so embedded NULs are converted too; length 0 skips
  // conversion and records as two quotes.
  const int length = static_cast<int>(SysStringLen(text));
  std::string utf8;
  if (length > 0) {
    // The first call only sizes the output; the second fills it.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], size, nullptr, nullptr);
  }
  return Quoted(utf8);
}

std::string Hex(const void* handle) {
  char text[24];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

std::string RectText(const RECT& rect) {
  char text[64];
  // Example: left 0, top 0, right 800, bottom 600 gives 0,0,800,600.
  snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", rect.left, rect.top, rect.right, rect.bottom);
  return text;
}
