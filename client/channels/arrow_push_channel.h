// The cursor-push channel: a third ENet connection to the server host, on the cursor-push
// port, on which the host answers each cursor request with a header packet and the cursor
// image as a PNG. Built like the network-delay channel; its host and peer belong to
// ArrowPushProc's thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <enet/enet.h>

#include "side_channel.h"

extern ENetHost* g_arrowPushHost;
extern ENetPeer* g_arrowPushPeer;
extern volatile LONG g_arrowPushConnected;  // 1 while the channel may be used
extern volatile LONG g_arrowPushRun;        // ArrowPushProc's run flag
extern HANDLE g_arrowPushThread;
extern unsigned int g_arrowPushPort;  // from the launch record
extern SideChannel g_arrowPushChannel;

// The last image body received (ARROW_PUSH_BODY_CAPACITY bytes, allocated by ArrowPushProc
// for its life) and its length, 0 until a body arrived for the current request.
extern unsigned char* g_arrowPushBuffer;
extern int g_arrowPushLength;

// How long each of the reply's two packets is waited for.
enum { ARROW_PUSH_REPLY_WAIT_MS = 1000 };

// As InitNetworkDelayEnet, for the cursor channel (the wait ends early once g_arrowPushRun is
// cleared): 0 connected, -1 on any failure, which leaves no host.
int InitArrowPushEnet(unsigned int port);

// As SendNetworkDelayMessage, except that it does not look at g_arrowPushConnected (its
// caller does) and its two failure texts go to the log.
int SendArrowPushMessage(const void* data, int length);

void CloseArrowPushEnet(void);

// Sends the cursor request and takes the reply: 0 when a new body is in g_arrowPushBuffer
// (cut to the buffer when longer); -5 when g_arrowPushConnected is 0, or when no valid
// ArrowPushHeader or no body came within ARROW_PUSH_REPLY_WAIT_MS each; -1 when the peer was
// found disconnected, at the send or while waiting; otherwise the send's code (-2, -3, -4).
int RequestArrowPush(const void* request, int length);

// The body packet as RequestArrowPush keeps it: its first bytes, at most
// ARROW_PUSH_BODY_CAPACITY, in g_arrowPushBuffer (zero behind them) and their number in
// g_arrowPushLength. False, keeping nothing, without a buffer.
bool KeepArrowPushBody(const uint8_t* data, size_t length);
