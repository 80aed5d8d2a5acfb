// The pictures the cursor server sends, as PNG files, and the header packet in front of each.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// A PNG of width x height in one colour (0xRRGGBB), fully opaque.
std::vector<uint8_t> SolidPng(uint32_t colour, int width, int height);
// A small white arrow with a dark grey edge on black, which the client shows transparent.
std::vector<uint8_t> ArrowPng();
// A PNG whose header claims width x height but which carries almost no picture data: a
// reader that believes the header before it decodes allocates for the whole size.
std::vector<uint8_t> ClaimedSizePng(uint32_t width, uint32_t height);

// The colour of the n-th changing picture: never black (which the client shows transparent)
// and different for every n below 2^24.
uint32_t ChangingColour(uint64_t n);

// The 9-byte header packet in front of a body: the mark, then width, height, two zero bytes
// and the body's length (at least 1), each field 16 bits little-endian and non-zero.
std::vector<uint8_t> ArrowPushHeaderBytes(int width, int height, size_t bodyLength);
