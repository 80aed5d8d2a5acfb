// The launcher double's record: one UTF-8 line per event, written at once (no buffering),
// so a test can read it while the session still runs.
#pragma once

#include <windows.h>

#include <string>

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates the file anew; false when it cannot be written.
  bool Open(const std::wstring& path);
  // Appends `text` with " t=<ms since start>" and a newline.
  void Line(const std::string& text);

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// `text` between double quotes, with \, ", CR and LF escaped, so a record line stays one line.
std::string Quoted(const std::string& text);
