// Byte strings for the control-stream tests: written as hex text ("11 02 00 ..."), shown as
// hex text in failure messages.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Pairs of hex digits; blanks between them are ignored.
Bytes HexBytes(const std::string& text);
std::string HexText(const Bytes& bytes);
Bytes BytesOf(const void* data, size_t size);
