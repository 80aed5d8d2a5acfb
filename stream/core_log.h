// The core's one way to log: the `logText` slot of its copy of the listener table, which takes
// a printf-style format and its arguments. Nothing is logged while the slot is empty.
#pragma once

#include "connection.h"

template <typename... Args>
inline void CoreLog(const char* format, Args... args) {
  ConnListenerLogText logText = g_listener.logText;
  if (logText != nullptr) {
    logText(format, args...);
  }
}
