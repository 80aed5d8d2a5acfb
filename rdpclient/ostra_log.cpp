#include "ostra_log.h"

#include <stdio.h>
#include <string.h>

#include "data_paths.h"

void(WINAPI* g_logLocalTime)(SYSTEMTIME* time) = GetLocalTime;

void WriteLog(const char* text) {
  SYSTEMTIME now;
  g_logLocalTime(&now);
  char stamp[20];
  snprintf(stamp, sizeof stamp, "%4d-%02d-%02d %02d:%02d:%02d", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond);

  // The text is cut, not the line's end: every line keeps its one CR LF.
  char line[LOG_LINE_SIZE] = {0};
  const int room = static_cast<int>(sizeof line) - 1 - static_cast<int>(strlen(stamp)) - 5;
  int length = snprintf(line, sizeof line, "[%s] %.*s\r\n", stamp, room, text != nullptr ? text : "");
  if (length < 0) return;

  char folder[OSTRA_PATH_SIZE];
  GetModuleDir(folder);
  char path[OSTRA_PATH_SIZE];
  int pathLength = snprintf(path, sizeof path, "%sNorvex_%4d%02d.log", folder, now.wYear, now.wMonth);
  // A cut path would name another file: the line is dropped instead.
  if (folder[0] == 0 || pathLength < 0 || static_cast<size_t>(pathLength) >= sizeof path) return;

  // Binary, so the C runtime adds no second CR before the LF.
  FILE* file = fopen(path, "ab");
  if (file == nullptr) return;
  fwrite(line, 1, static_cast<size_t>(length), file);
  fclose(file);
}
