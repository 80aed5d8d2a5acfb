// Holds g_controlEnetMutex on a thread of its own from construction until destruction, so that
// every sender of the control stream finds it taken meanwhile.
#pragma once

#include <windows.h>

#include <thread>

class ControlMutexHolder {
 public:
  ControlMutexHolder();  // returns once the mutex is held
  ~ControlMutexHolder();
  ControlMutexHolder(const ControlMutexHolder&) = delete;
  ControlMutexHolder& operator=(const ControlMutexHolder&) = delete;

 private:
  HANDLE release_;
  std::thread thread_;
};
