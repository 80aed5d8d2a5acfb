/*
 * Formats in two passes: a copy of the argument list measures the text, then a buffer one wider
 * for the terminating NUL is filled and trimmed back.
 */
#include "dui_string.h"

#include <stdarg.h>
#include <stdio.h>

int CDuiString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  va_list sizing;
  va_copy(sizing, args);
  int length = _vscwprintf(format, sizing);
  va_end(sizing);
  if (length < 0) {
    va_end(args);
    m_text.clear();
    return 0;
  }
  m_text.assign(static_cast<size_t>(length) + 1, L'\0');
  _vsnwprintf(&m_text[0], m_text.size(), format, args);
  va_end(args);
  m_text.resize(static_cast<size_t>(length));
  return length;
}
