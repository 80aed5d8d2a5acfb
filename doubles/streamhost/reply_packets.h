// The bytes the double sends back on the control stream.
#pragma once

#include <stdint.h>

#include <vector>

#include "host_script.h"

// The handshake reply of a token, short or long entry; empty for the others.
std::vector<uint8_t> HandshakeReplyBytes(const HandshakeReply& reply);
// The special-option reply to a request of `option` with `requested`; empty when silent.
std::vector<uint8_t> OptionReplyBytes(const OptionReply& reply, uint16_t option,
                                      uint32_t requested);
// A server operation as the side channels answer a poll: `operation` with its sub-code and value.
std::vector<uint8_t> ServerOperationBytes(uint16_t operation, uint32_t sub, uint32_t value);
