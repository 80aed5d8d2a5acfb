// Whole files into memory: the clips and the Opus packets the double streams are small.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// False when the file cannot be opened or read whole.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes);
