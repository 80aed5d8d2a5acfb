// Image-name patterns as taskkill takes them after /IM: case-insensitive, '*' for any run of
// characters.
#pragma once

#include <string>

bool ImageNameMatches(const std::wstring& pattern, const std::wstring& imageName);
