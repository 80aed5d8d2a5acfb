// Runs enet_stock_peer (built beside the test program) as a child process and reads the
// lines it prints while it runs.
#pragma once

#include <windows.h>

#include <string>

class StockPeerProcess {
 public:
  StockPeerProcess() = default;
  // A child still running is ended, so no test leaves it behind.
  ~StockPeerProcess();
  StockPeerProcess(const StockPeerProcess&) = delete;
  StockPeerProcess& operator=(const StockPeerProcess&) = delete;

  // arguments: what follows the program name, e.g. "server" or "client 4242".
  bool Start(const std::string& arguments);

  // Reads the next line of output (without its end) within timeoutMs; false when none
  // came in time or the child closed its output first.
  bool ReadLine(std::string* line, DWORD timeoutMs);

  // Reads lines until one starts with prefix and a space, and returns the unsigned number
  // after it; false when no such line came within timeoutMs.
  bool ReadValue(const std::string& prefix, unsigned* value, DWORD timeoutMs);

  // The child's exit code, or -1 when it still runs after timeoutMs.
  long WaitExit(DWORD timeoutMs);

  // Everything read so far, for failure messages.
  const std::string& Transcript() const { return transcript_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  std::string pending_;
  std::string transcript_;
};
