// The network-delay channel: a second ENet connection to the server host, on the network-delay
// port, that measures the round trip with a probe and polls the server for pending server
// operations (special option 4). Its host and peer belong to NetworkDelayProc's thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <enet/enet.h>

#include "side_channel.h"

extern ENetHost* g_networkDelayHost;
extern ENetPeer* g_networkDelayPeer;
extern volatile LONG g_networkDelayConnected;  // 1 while the channel may be used
extern volatile LONG g_networkDelayRun;        // NetworkDelayProc's run flag
extern HANDLE g_networkDelayThread;
extern unsigned int g_networkDelayPort;  // from the launch record
extern SideChannel g_networkDelayChannel;

// How long a probe's echo and a poll's reply are waited for.
enum { NETWORK_DELAY_REPLY_WAIT_MS = 2000 };

// Connects g_networkDelayHost/g_networkDelayPeer to g_serverAddress on `port` as every ENet
// channel does (the wait ends early once g_networkDelayRun is cleared): 0 connected, -1 on
// any failure, which leaves no host.
int InitNetworkDelayEnet(unsigned int port);

// 0 sent; -5 while g_networkDelayConnected is 0 (nothing else is done); -1 a disconnect event
// was pending; -2 the event service failed; -3 the packet cannot be made; -4 the send failed.
// Pending packets are destroyed unread first. The texts of -2 and -3 go to the debugger
// output only.
int SendNetworkDelayMessage(const void* data, int length);

// Requests a disconnect of every peer slot, flushes and de-initialises ENet; nothing without a
// host. The caller destroys the host.
void CloseNetworkDelayEnet(void);

// Sends the 14-byte probe and waits up to NETWORK_DELAY_REPLY_WAIT_MS for the first event:
// half the round trip in whole ms (0 or more), timed by PreciseMs, when it is a received packet
// (its content is never looked at); -1 when the probe cannot be allocated, the send's negative
// code, or -4 when no packet came in time.
int GetNetWorkDelay(void);

// Polls for a server operation (special option 4, value 0) and waits up to
// NETWORK_DELAY_REPLY_WAIT_MS for the first event. When it is a received packet, its bytes
// (never more than SERVER_OPERATION_REPLY_CAPACITY) go to `reply` and, when there is at least
// one, their number to *replyLength. 0; -7 when the poll cannot be built; -1 when the send
// found the peer disconnected. Other send failures and a wait without a packet return 0 and
// leave `reply` and *replyLength as they were.
int GetSpecialOperation(unsigned char* reply, int* replyLength);

// The poll's reply as GetSpecialOperation keeps it: the first bytes of the `length` at `data`,
// at most SERVER_OPERATION_REPLY_CAPACITY, into `reply` and their number into *replyLength;
// an empty reply leaves both as they were.
void KeepServerOperationReply(const uint8_t* data, size_t length, unsigned char* reply,
                              int* replyLength);

// Posts the delay notice when the delay is more than 1 ms and the launcher's window is known.
void ReportNetworkDelay(int delayMs);
