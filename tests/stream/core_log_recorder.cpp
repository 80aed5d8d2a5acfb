/*
 * Records the core's log messages for tests: RecordCoreLog empties the store and hooks the
 * listener's logText to a formatter that appends each message under g_logMutex, and the readers
 * work under the same lock.
 */
#include "core_log_recorder.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include "connection.h"

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_logTexts;

void RecordLogText(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf truncates messages longer than 511 characters.
  vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logTexts.push_back(text);
}

}  // namespace

void RecordCoreLog() {
  ClearCoreLog();
  g_listener.logText = RecordLogText;
}

std::vector<std::string> CoreLogTexts() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logTexts;
}

int CountCoreLog(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  int count = 0;
  for (const std::string& logged : g_logTexts) count += logged == text ? 1 : 0;
  return count;
}

void ClearCoreLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logTexts.clear();
}
