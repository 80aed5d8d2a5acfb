// The shared-data double's settings for the client under test: a copy of a given template.
#pragma once

#include <windows.h>

#include <string>

// Writes `configPath` anew with the template's text (none when `templatePath` is empty).
// False with *error set when a file fails.
bool WritePlexcoreConfig(const std::wstring& templatePath, const std::wstring& configPath,
                         std::string* error);
