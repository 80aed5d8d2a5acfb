// What the program under test writes to the debugger output (OutputDebugStringA), caught in
// process: the call raises an exception that a vectored handler sees before anyone else, and
// the handler lets it go on as if no debugger were there.
#pragma once

#include <string>
#include <vector>

class DebugOutputCapture {
 public:
  DebugOutputCapture();   // starts catching, from every thread
  ~DebugOutputCapture();  // stops
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // Every text written since the start, in order.
  std::vector<std::string> Texts() const;
  // How many of them are exactly `text`.
  size_t Count(const std::string& text) const;
};
