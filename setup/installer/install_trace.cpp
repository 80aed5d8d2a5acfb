/*
 * Formats a printf-style message into a 256-character buffer and sends it to the debugger output,
 * in a narrow and a wide form; longer text is cut off.
 */
#include "install_trace.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

void InstallTrace(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

void InstallTraceW(const wchar_t* format, ...) {
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  _vsnwprintf(text, 255, format, args);
  va_end(args);
  // _vsnwprintf leaves no terminator when it cuts the text at 255 characters, so the last slot is
  // set by hand.
  text[255] = L'\0';
  OutputDebugStringW(text);
}
