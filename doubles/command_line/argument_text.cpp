/*
 * Skips the program name, where quotes let blanks belong to it, then the blanks that follow.
 */
#include "argument_text.h"

#include <windows.h>

const wchar_t* ArgumentText(void) {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  while (*line != 0 && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}
