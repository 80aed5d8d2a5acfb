/*
 * Acts on the host's reply to a server-operation poll. FieldLe reads little-endian fields by
 * offset, so a short reply still decodes. The operation and sub-operation pick the launcher notice
 * that ActOnServerOperation posts. For the text operation, PassTextToLauncher copies the text into
 * a terminated buffer, hands it over through SetMsgLen and SetChmsg, and only then posts its
 * notice.
 */
#include "server_operations.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "connection.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "shared_data.h"
#include "side_channel_packet.h"

namespace {

// A field of the reply; bytes past its end read as zero.
uint32_t FieldLe(const unsigned char* reply, size_t length, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    // Byte i goes into bits 8*i and up. For example, width 2 over the bytes 0x34 0x12 gives
    // 0x1234, and a byte at or past `length` adds nothing.
    if (offset + i < length) value |= static_cast<uint32_t>(reply[offset + i]) << (8 * i);
  }
  return value;
}

void PassTextToLauncher(const unsigned char* reply, size_t length) {
  uint32_t declared = FieldLe(reply, length, SERVER_OPERATION_OFFSET_TEXT_LENGTH, 4);
  // These are the bytes that actually follow the text offset. The count is 0 when the reply ends
  // at or before that offset.
  size_t received = length > SERVER_OPERATION_OFFSET_TEXT ? length - SERVER_OPERATION_OFFSET_TEXT : 0;
  // The declared length is clamped to what arrived. For example, a declared 100 with 40 received
  // copies 40 bytes.
  size_t textLength = declared < received ? declared : received;
  // The extra byte holds the terminator. textLength is below replyLength, so the +1 cannot
  // overflow.
  char* text = static_cast<char*>(malloc(textLength + 1));
  char* scratch = static_cast<char*>(calloc(1, PLEXCORE_MESSAGE_BUFFER_SIZE));
  if (text == nullptr || scratch == nullptr) {
    OnLogMessage("server message dropped: no memory \n");
    free(text);
    free(scratch);
    return;
  }
  memcpy(text, reply + SERVER_OPERATION_OFFSET_TEXT, textLength);
  text[textLength] = 0;
  // The cast keeps the value, since textLength never exceeds the int replyLength.
  SetMsgLen(static_cast<int>(textLength));
  SetChmsg(text);
  // The launcher fetches the text itself; what comes back here is not used.
  GetChMsg(scratch);
  free(scratch);
  free(text);
  PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_SERVER_TEXT, 0);
}

}  // namespace

void ActOnServerOperation(const unsigned char* reply, int replyLength) {
  // A null or non-positive reply is ignored before any field is read.
  if (reply == nullptr || replyLength <= 0) return;
  size_t length = static_cast<size_t>(replyLength);
  // The operation is a 2-byte field, while the sub-operation and value are 4-byte fields.
  uint32_t operation = FieldLe(reply, length, SERVER_OPERATION_OFFSET_OPERATION, 2);
  uint32_t sub = FieldLe(reply, length, SERVER_OPERATION_OFFSET_SUB, 4);
  if (operation == SERVER_OPERATION_NOTICE) {
    switch (sub) {
      case SERVER_NOTICE_VALUE:
        PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_SERVER_VALUE,
                           static_cast<LPARAM>(FieldLe(reply, length, SERVER_OPERATION_OFFSET_VALUE, 4)));
        break;
      case SERVER_NOTICE_SECOND:
        PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_SERVER_OP_2, 0);
        break;
      case SERVER_NOTICE_THIRD:
        PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_SERVER_OP_3, 0);
        break;
      default:
        break;
    }
  } else if (operation == SERVER_OPERATION_TEXT) {
    PassTextToLauncher(reply, length);
  }
}
