// UTF-16 <-> UTF-8 for tests: Windows hands out UTF-16, tests compare with u8"" literals.
#pragma once

#include <string>

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
