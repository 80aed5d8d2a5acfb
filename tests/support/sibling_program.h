// ctest starts each test from its own build folder, so helper programs are found next to
// the running test program rather than in the current directory.
#pragma once

#include <string>

std::wstring ProgramBesideSelf(const std::wstring& fileName);
