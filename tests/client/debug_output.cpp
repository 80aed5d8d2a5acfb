/*
 * Collects the text of every OutputDebugStringA call made anywhere in the process. The constructor
 * clears the shared vector and adds CatchDebugOutput first in the vectored handler list; the
 * handler appends each DBG_PRINTEXCEPTION_C message under the mutex. Texts and Count read a copy
 * taken under the same mutex.
 */
#include "debug_output.h"

#include <windows.h>

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<std::string> g_texts;
PVOID g_handler = nullptr;

LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    // A zero length is skipped so that length - 1 cannot wrap around to the largest size_t.
    if (text != nullptr && length > 0) {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_texts.emplace_back(text, length - 1);  // the length counts the terminator
    }
  }
  // Continuing the search leaves the exception to the handlers after this one, so catching the
  // text changes nothing for the caller.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_texts.clear();
  }
  g_handler = AddVectoredExceptionHandler(1, CatchDebugOutput);
}

DebugOutputCapture::~DebugOutputCapture() {
  if (g_handler != nullptr) RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
}

std::vector<std::string> DebugOutputCapture::Texts() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_texts;
}

size_t DebugOutputCapture::Count(const std::string& text) const {
  size_t count = 0;
  for (const std::string& seen : Texts()) count += seen == text;
  return count;
}
