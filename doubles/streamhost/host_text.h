// UTF-16 command-line and path texts as the UTF-8 of the double's record and messages.
#pragma once

#include <string>

std::string Utf8Of(const std::wstring& text);
