// The Opus packets the double streams as audio, from a file of 2-byte little-endian lengths
// each followed by that many bytes (tests/fixtures/tone_opus.raw), nothing else.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using OpusPackets = std::vector<std::vector<uint8_t>>;

// False with *error set when the file cannot be read or ends inside a packet.
bool LoadOpusPackets(const std::wstring& path, OpusPackets* packets, std::string* error);
bool ParseOpusPackets(const std::vector<uint8_t>& file, OpusPackets* packets, std::string* error);
