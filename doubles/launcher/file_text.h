// Whole-file reads and writes of the launcher double's small text files.
#pragma once

#include <string>

bool ReadFileText(const std::wstring& path, std::string* text);
bool WriteFileText(const std::wstring& path, const std::string& text);
