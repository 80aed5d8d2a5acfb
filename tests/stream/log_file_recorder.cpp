/*
 * Keeps each log text in a mutex-guarded vector in call order; LogFileTexts returns a copy, so
 * readers never race the writers.
 */
#include "log_file_recorder.h"

#include <mutex>

#include "log_file_writer.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_texts;

}  // namespace

void WriteLogFile(const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_texts.push_back(text);
}

std::vector<std::string> LogFileTexts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_texts;
}

void ResetLogFileTexts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_texts.clear();
}
