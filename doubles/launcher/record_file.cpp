/*
 * Writes a session record through one open handle, stamping each line with milliseconds since
 * start, and quotes texts so they fit on one record line.
 */
#include "record_file.h"

#include <stdio.h>

#include "launcher_clock.h"

RecordFile::~RecordFile() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool RecordFile::Open(const std::wstring& path) {
  // Readers may look at the record at any moment, so reading stays shared.
  file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

void RecordFile::Line(const std::string& text) {
  // Lines for a record that never opened are dropped without any error.
  if (file_ == INVALID_HANDLE_VALUE) return;
  char stamp[32];
  // With MsSinceStart at 1500, the text "ready" becomes the line "ready t=1500\n".
  snprintf(stamp, sizeof stamp, " t=%llu\n", static_cast<unsigned long long>(MsSinceStart()));
  std::string line = text + stamp;
  DWORD written = 0;
  WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out + "\"";
}
