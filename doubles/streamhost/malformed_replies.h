// Malformed answers for the side channels, from a seeded generator: answer n of a seed is
// always the same packets. The first answers of each kind are every short length of a good
// answer; after them come random bytes, lengths beyond what the client reads, fields that
// claim more than the packet holds and answers torn across two packets.
#pragma once

#include <stdint.h>

#include <vector>

using Packets = std::vector<std::vector<uint8_t>>;

// An answer to a network-delay probe: any bytes of any short length, sometimes in two
// packets. Never no answer at all (the client would wait 2 s for each).
Packets MalformedProbeReply(uint32_t seed, uint64_t n);
// An answer to a server-operation poll.
Packets MalformedPollReply(uint32_t seed, uint64_t n);
// An answer to a cursor request: a header packet and a body, either of them broken, now and
// then a good one between them.
Packets MalformedCursorReply(uint32_t seed, uint64_t n);

// The operation-8 reply carrying `text` with its length field `declared`.
std::vector<uint8_t> TextOperationReply(const std::vector<uint8_t>& text, uint32_t declared);
