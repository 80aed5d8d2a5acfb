// The stream-host double's record: one line per event, "<ms> <event> key=value ...", written
// straight to the file (no buffering) so that a test can read it while the host runs.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

class HostRecord {
 public:
  HostRecord() = default;
  ~HostRecord();
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;

  // Creates the file anew; false when it cannot be written. Without a file, lines are dropped.
  bool Open(const std::wstring& path);
  // Writes "<ms since start, 3 decimals> <text>\n".
  void Line(const std::string& text);

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Lower-case hex digits of the bytes, no separators; "-" for none.
std::string HexOf(const uint8_t* data, size_t size);
