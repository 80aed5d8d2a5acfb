/*
 * Parses attribute text into Windows rectangle, size, colour and boolean values; each parser
 * returns false and leaves its output untouched on bad text.
 */
#include "skin_values.h"

#include <wchar.h>
#include <stdlib.h>

namespace {

// Reads up to `count` comma-separated whole numbers; true when exactly `count` were there.
bool ParseNumbers(const wchar_t* text, long* values, int count) {
  if (text == nullptr) return false;
  const wchar_t* at = text;
  for (int i = 0; i < count; ++i) {
    wchar_t* end = nullptr;
    values[i] = wcstol(at, &end, 10);
    if (end == at) return false;
    while (*end == L' ') ++end;
    if (i + 1 < count) {
      if (*end != L',') return false;
      ++end;
    }
    at = end;
  }
  return *at == L'\0';
}

}  // namespace

bool ParseSkinRect(const wchar_t* text, RECT* rect) {
  long values[4];
  if (!ParseNumbers(text, values, 4)) return false;
  rect->left = values[0];
  rect->top = values[1];
  rect->right = values[2];
  rect->bottom = values[3];
  return true;
}

bool ParseSkinSize(const wchar_t* text, SIZE* size) {
  long values[2];
  if (!ParseNumbers(text, values, 2)) return false;
  size->cx = values[0];
  size->cy = values[1];
  return true;
}

bool ParseSkinColor(const wchar_t* text, COLORREF* color) {
  if (text == nullptr || text[0] != L'#') return false;
  size_t digits = wcslen(text + 1);
  if (digits != 6 && digits != 8) return false;
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text + 1, &end, 16);
  if (*end != L'\0') return false;
  // The alpha byte of #AARRGGBB is accepted and not used: native controls are opaque.
  *color = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return true;
}

// Anything but exactly "true", including "True" and null, is false.
bool ParseSkinBool(const wchar_t* text) { return text != nullptr && wcscmp(text, L"true") == 0; }
