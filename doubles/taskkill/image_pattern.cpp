/*
 * Matches an image name against a pattern after upper-casing both with CharUpperBuffW, so case
 * never matters; '*' spans any run of characters and every other character must match exactly.
 */
#include "image_pattern.h"

#include <windows.h>

namespace {

bool MatchFrom(const wchar_t* pattern, const wchar_t* name) {
  // Backtracks only to the last star, which is enough for a glob without '?'.
  const wchar_t* star = nullptr;
  const wchar_t* afterStar = nullptr;
  while (*name != 0) {
    if (*pattern == L'*') {
      star = pattern++;
      afterStar = name;
    } else if (*pattern != 0 && *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      // On a mismatch the last star takes one more character and matching resumes after it, e.g.
      // A*C against ABBC retries at the second B, then at C.
      name = ++afterStar;
    } else {
      return false;
    }
  }
  while (*pattern == L'*') ++pattern;
  return *pattern == 0;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace

bool ImageNameMatches(const std::wstring& pattern, const std::wstring& imageName) {
  return MatchFrom(Upper(pattern).c_str(), Upper(imageName).c_str());
}
