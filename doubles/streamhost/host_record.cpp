/*
 * Writes the record as timestamped lines straight to an unbuffered file handle, and turns byte
 * strings into hex for those lines.
 */
#include "host_record.h"

#include <stdio.h>

#include "host_clock.h"

HostRecord::~HostRecord() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool HostRecord::Open(const std::wstring& path) {
  // Tests read the record while it grows, so reading stays shared.
  file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

void HostRecord::Line(const std::string& text) {
  if (file_ == INVALID_HANDLE_VALUE) return;
  char stamp[32];
  // The stamp is HostMs with three decimals, such as "1234.567 "; each line goes out in one
  // WriteFile call, and a failed write is not reported.
  snprintf(stamp, sizeof stamp, "%.3f ", HostMs());
  std::string line = stamp + text + "\n";
  DWORD written = 0;
  WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Each byte becomes two digits, high half first: {0x0a, 0xff} gives "0aff".
std::string HexOf(const uint8_t* data, size_t size) {
  if (size == 0) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
