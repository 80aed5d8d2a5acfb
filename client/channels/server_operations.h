// What the client does with the host's reply to a server-operation poll: a notice to the
// launcher for operation 4, and for operation 8 the text handed over through the shared-data
// library before the launcher is told to fetch it.
#pragma once

// `reply` holds the reply's first `replyLength` bytes (at most SERVER_OPERATION_REPLY_CAPACITY);
// fields it is too short for read as 0. Operation 4 with sub-operation 1, 2 or 3 posts
// 0x1006 (with the value at offset 16), 0x1007 or 0x1008; operation 8 calls SetMsgLen,
// SetChmsg and GetChMsg in this order and then posts 0x1009. The text's length is the length
// field clamped to the bytes that came behind it, and SetChmsg gets a terminated copy of that
// many bytes. Any other operation or sub-operation does nothing. Notices go to g_launcherWnd
// and are dropped without one.
void ActOnServerOperation(const unsigned char* reply, int replyLength);
