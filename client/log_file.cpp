#include "log_file.h"

#include <shlobj.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

wchar_t g_logFilePath[MAX_PATH];
SRWLOCK g_logLock = SRWLOCK_INIT;

namespace {

BOOL QueryRoamingAppDataFolder(wchar_t* folder) {
  return SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE);
}

const wchar_t kLogFolder[] = L"\\QuelinPcClient\\DKestrio.";
const wchar_t kLogExtension[] = L".log";
const size_t kTimestampBytes = 128;

// Appends `text` (wide or plain ASCII) to the zero-terminated `path` of `capacity`
// characters; false, leaving `path` unchanged, when it would not fit.
template <typename Char>
bool AppendPath(wchar_t* path, size_t capacity, const Char* text) {
  size_t used = wcslen(path);
  size_t add = 0;
  while (text[add] != 0) ++add;
  if (used + add + 1 > capacity) return false;
  for (size_t i = 0; i < add; ++i) path[used + i] = static_cast<wchar_t>(text[i]);
  path[used + add] = 0;
  return true;
}

char* FormatLocalTime(bool withSeconds) {
  char* text = static_cast<char*>(calloc(kTimestampBytes, 1));
  if (text == nullptr) return nullptr;
  SYSTEMTIME now;
  g_logFileSeams.getLocalTime(&now);
  if (withSeconds) {
    snprintf(text, kTimestampBytes, "%d-%d-%d-%d.%d.%d.%d", now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  } else {
    snprintf(text, kTimestampBytes, "%d-%d-%d-%d.%d", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute);
  }
  return text;
}

// Builds the full path into `path` (MAX_PATH characters); false when it cannot.
bool BuildLogFilePath(wchar_t* path) {
  wchar_t folder[MAX_PATH] = {0};
  if (!g_logFileSeams.getAppDataFolder(folder)) return false;
  folder[MAX_PATH - 1] = 0;
  char* startTime = FormatFileTimestamp();
  if (startTime == nullptr) return false;
  bool fits = AppendPath(path, MAX_PATH, folder) && AppendPath(path, MAX_PATH, kLogFolder) &&
              AppendPath(path, MAX_PATH, startTime) && AppendPath(path, MAX_PATH, kLogExtension);
  free(startTime);
  return fits;
}

}  // namespace

LogFileSeams g_logFileSeams = {GetLocalTime, QueryRoamingAppDataFolder};

int InitLogFile(void) {
  wchar_t path[MAX_PATH] = {0};
  bool built = BuildLogFilePath(path);
  if (!built) path[0] = 0;
  AcquireSRWLockExclusive(&g_logLock);
  memcpy(g_logFilePath, path, sizeof g_logFilePath);
  ReleaseSRWLockExclusive(&g_logLock);
  return built ? 1 : 0;
}

char* FormatFileTimestamp(void) { return FormatLocalTime(false); }

char* FormatLogTimestamp(void) { return FormatLocalTime(true); }

void WriteLogFile(const char* text) {
  char* lineTime = FormatLogTimestamp();
  if (lineTime == nullptr) return;
  char line[LOG_LINE_MAX_CHARS + 1] = {0};
  int wanted = snprintf(line, sizeof line, "%s.%s", lineTime, text);
  free(lineTime);
  size_t length = strlen(line);
  // A cut line still ends its row, so the next line starts on a row of its own.
  if (wanted > static_cast<int>(length) && length > 0) {
    size_t textLength = strlen(text);
    if (textLength > 0 && text[textLength - 1] == '\n') line[length - 1] = '\n';
  }

  AcquireSRWLockExclusive(&g_logLock);
  if (g_logFilePath[0] != 0) {
    FILE* file = _wfopen(g_logFilePath, L"a+");
    if (file != nullptr) {
      fwrite(line, 1, length, file);
      fclose(file);
    }
  }
  ReleaseSRWLockExclusive(&g_logLock);
}

void OnLogMessage(const char* format, ...) {
  char text[LOG_LINE_MAX_CHARS + 1];
  va_list args;
  va_start(args, format);
  int wanted = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  text[sizeof text - 1] = 0;
  if (wanted < 0) return;

  // A message longer than any line is formatted whole once more, so that the file's cut
  // line still sees the message's final newline.
  char* whole = nullptr;
  if (static_cast<size_t>(wanted) >= sizeof text) {
    whole = static_cast<char*>(malloc(static_cast<size_t>(wanted) + 1));
    if (whole != nullptr) {
      va_start(args, format);
      vsnprintf(whole, static_cast<size_t>(wanted) + 1, format, args);
      va_end(args);
    }
  }
  const char* message = whole != nullptr ? whole : text;
  OutputDebugStringA(message);
  WriteLogFile(message);
  free(whole);
}
