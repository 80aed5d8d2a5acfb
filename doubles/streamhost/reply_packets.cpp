/*
 * These functions build the replies sent on the control stream. The handshake reply has short and
 * long forms made by removing or adding one trailing byte. The special-option reply is filled from
 * a fixed-size template and then cut or zero-padded to the chosen size. The server-operation
 * packet is the one the side channels use.
 */
#include "reply_packets.h"

#include <string.h>

#include <algorithm>

#include "control_layout.h"
#include "side_layout.h"
#include "wire_bytes.h"

namespace layout = control_layout;

std::vector<uint8_t> HandshakeReplyBytes(const HandshakeReply& reply) {
  namespace rl = layout::handshake_reply;
  std::vector<uint8_t> bytes(rl::kSize, 0);
  // A fixed number of token bytes is copied, so reply.token must hold at least kTokenSize bytes.
  memcpy(&bytes[rl::kToken], reply.token, rl::kTokenSize);
  bytes[rl::kHevc] = reply.hevcByte;
  switch (reply.kind) {
    case HandshakeReplyKind::kToken:
      return bytes;
    case HandshakeReplyKind::kShort:
      // The short form loses its last byte and the long form gains a zero byte, one byte either
      // side of kSize.
      bytes.pop_back();
      return bytes;
    case HandshakeReplyKind::kLong:
      bytes.push_back(0);
      return bytes;
    case HandshakeReplyKind::kNone:
    case HandshakeReplyKind::kDisconnect:
      break;
  }
  // None and Disconnect leave the loop with an empty vector, which means nothing is sent.
  return {};
}

std::vector<uint8_t> OptionReplyBytes(const OptionReply& reply, uint16_t option,
                                      uint32_t requested) {
  namespace ol = layout::option;
  size_t size = ol::kSize;
  // With kEcho, the requested value is sent back unchanged.
  uint32_t value = requested;
  switch (reply.kind) {
    case OptionReplyKind::kNone:
      return {};
    case OptionReplyKind::kEcho:
      break;
    case OptionReplyKind::kValue:
      value = reply.value;
      break;
    case OptionReplyKind::kBytes:
      // With kBytes, the requested value is kept and only the length changes.
      size = reply.size;
      break;
  }
  uint8_t packet[ol::kSize] = {};
  // The header fields use mixed byte orders: the type is little-endian, while the length and kind
  // are big-endian.
  PutLe16(&packet[layout::kType], layout::kTypeSpecialOption);
  PutBe32(&packet[layout::kLength], ol::kLengthValue);
  PutBe32(&packet[layout::kKind], ol::kKindValue);
  PutLe16(&packet[ol::kOption], option);
  PutLe32(&packet[ol::kValue], value);
  std::vector<uint8_t> bytes(size, 0);
  // A size smaller than the template keeps only its first bytes, a larger one is zero-padded, and
  // a size of 0 sends nothing.
  memcpy(bytes.data(), packet, std::min(size, sizeof packet));
  return bytes;
}

std::vector<uint8_t> ServerOperationBytes(uint16_t operation, uint32_t sub, uint32_t value) {
  std::vector<uint8_t> reply(CONTROL_PACKET_SPECIAL_OPTION.size, 0);
  WriteControlHeader(reply.data(), CONTROL_PACKET_SPECIAL_OPTION);
  PutLe16(&reply[SERVER_OPERATION_OFFSET_OPERATION], operation);
  PutLe32(&reply[SERVER_OPERATION_OFFSET_SUB], sub);
  PutLe32(&reply[SERVER_OPERATION_OFFSET_VALUE], value);
  return reply;
}
