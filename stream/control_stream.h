// The control stream: the client's one reliable ENet connection to the streaming host, with
// one channel. The core connects it during the stream-start handshake; both halves of the
// client send on it, each send under g_controlEnetMutex.
//
// Lock order: g_controlEnetMutex first, the log file's lock inside it; nothing else is taken
// while it is held.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <enet/enet.h>

// --- Shared by the core and the application.

// Made by InitConnEnet; destroyed, and cleared with g_controlPeer, by a failed handshake
// attempt and by ShutdownControlStream. Read and used only under g_controlEnetMutex once the
// stream is up.
extern ENetHost* g_controlHost;
extern ENetPeer* g_controlPeer;
// Held by every sender for the whole of one send. Made once, by the first InitConnEnet; null
// before.
extern HANDLE g_controlEnetMutex;
// 1 (from program start) while the stream may be used. Every sender tests it before it takes
// the mutex and again inside; cleared for good when the host dropped the stream or the
// application shut the stream down.
extern volatile LONG g_controlConnected;

// Take and give back g_controlEnetMutex around a send. Lock is false, holding nothing, while
// there is no mutex yet (the stream has never been connected).
bool LockControlStream(void);
void UnlockControlStream(void);

// Results of InitConnEnet; callers only compare them with 0.
enum {
  CONTROL_CONNECT_ENET_FAILED = 0x1001,      // ENet (or the stream's mutex) cannot be set up
  CONTROL_CONNECT_ADDRESS_FAILED = 0x1002,   // host text not resolved, or port not set
  CONTROL_CONNECT_NO_CONNECTION = 0x1003,    // no peer, or no connect event within the wait
  CONTROL_CONNECT_HOST_FAILED = 0x1006,      // the ENet host cannot be created
  CONTROL_CLOSE_NO_HOST = 0x1007,            // CloseConnEnet without a host
};

// The caller's buffer for a special option's reply; a longer reply is cut to it.
enum { SPECIAL_OPTION_REPLY_CAPACITY = 256 };

// Connects g_controlHost/g_controlPeer to `hostText` (a name or a numeric address of either
// family) on `port`, waiting up to 10000 ms for the connect. 0, or a CONTROL_CONNECT_ code; a
// failed attempt leaves no host, no peer and ENet de-initialised as before it. Handshake
// thread only, while nobody else sends.
int InitConnEnet(const char* hostText, unsigned short port);

// Requests a disconnect on every peer slot of g_controlHost, flushes and de-initialises ENet;
// the caller destroys the host. CONTROL_CLOSE_NO_HOST, doing nothing, when there is none.
int CloseConnEnet(void);

// Under the mutex (when there is one): CloseConnEnet, destroy g_controlHost, clear it and
// g_controlPeer. g_controlConnected is left as it is.
void DestroyControlConnection(void);

// Ends the stream for good, safe while other threads send: clears g_controlConnected, then
// DestroyControlConnection. The application's shut-down calls it; later sends return 0.
void ShutdownControlStream(void);

// Sends `length` (1 to 32767) bytes of `data` reliably on channel 0 and flushes. The caller
// holds g_controlEnetMutex and keeps its buffer. 1 when sent; 0 when the stream is unusable
// (no host, no peer, g_controlConnected clear) or a step failed. Packets that arrived unasked
// are destroyed unread first (the first one is kept while a special option awaits its reply). A disconnect from the host found there is fatal: the stream is
// marked unusable, the mutex released and the first thread to see it ends the process with
// the 0x5003 box; any other returns 0.
int SendEnetMessage(const void* data, short length);

// SendEnetMessage for callers that do not hold the mutex: 0 at once, without touching the
// mutex, while g_controlConnected is clear.
int SendEnetMessageLocked(short length, const void* data);

// Sends a special option and takes the next packet from the host as its reply: 1 with the
// reply's first bytes (at most SPECIAL_OPTION_REPLY_CAPACITY) in `replyBuffer` and their count
// in `replyLength`; 0 when nothing was sent or no packet came within 10000 ms (replyLength 0
// then, or untouched when the stream was unusable from the start). One exchange at a time.
// The mutex is held for the send and for each look at the stream, not while waiting: other
// senders go on meanwhile, and a packet their drain takes off the stream is kept as the
// reply. The wait ends early when the stream is shut down or the core stops. A disconnect
// seen while waiting is as fatal as one seen while sending.
int SendSpecialOption(short length, const void* packet, unsigned char* replyBuffer,
                      int* replyLength);

// The reply as SendSpecialOption keeps it: the first bytes of the `length` at `data`, at most
// SPECIAL_OPTION_REPLY_CAPACITY, copied into `replyBuffer`; returns their count.
int CopySpecialOptionReply(const uint8_t* data, size_t length, unsigned char* replyBuffer);

// A new zeroed special-option packet (malloc, owned by the caller), or null without memory.
unsigned char* GetSpecialOptionPacket(unsigned short option, unsigned int value);

// Waits up to 10000 ms, in 100-ms slices, for the next event on g_controlHost; the caller
// holds the mutex. 1 with the event filled (a received packet is then the caller's to
// destroy), 0 when none came, a negative ENet result when servicing failed, -1 when there is
// no host or the core is stopping (g_connectionStopping).
int WaitEnetEvent(ENetEvent* event);
