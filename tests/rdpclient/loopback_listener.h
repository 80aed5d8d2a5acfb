// A TCP listener of the test on the loopback address, on a port the system picks, that
// counts the connections it accepts; and a loopback port on which nothing listens.
#pragma once

#include <winsock2.h>
#include <windows.h>

class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // 0 when the listener could not be made.
  int Port() const { return port_; }
  // Accepts what has arrived, waiting up to `waitMs` for the first; the count so far.
  int Accepted(DWORD waitMs);

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  int accepted_ = 0;
  SOCKET connections_[16];
};

// A loopback port that was free a moment ago: connecting to it is refused.
int UnusedLoopbackPort();
