// What the two side channels (network delay, cursor push) have in common: the record of one
// channel's state, its thread's start and stop, its pauses, its connects with their retries and
// the reconnect after a failure.
//
// Each channel's thread owns the channel's ENet host and peer: only that thread creates,
// uses, closes and destroys them. StopSideChannels asks the threads to end and waits for them;
// it never touches a host itself.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <enet/enet.h>

struct SideChannel {
  ENetHost** host;             // g_networkDelayHost / g_arrowPushHost
  ENetPeer** peer;
  volatile LONG* connected;    // 1 while the channel may be used
  volatile LONG* run;          // the thread's run flag
  const unsigned int* port;    // from the launch data
  HANDLE* thread;              // g_networkDelayThread / g_arrowPushThread
  int (*init)(unsigned int port);  // InitNetworkDelayEnet / InitArrowPushEnet: 0 or -1
  void (*close)(void);             // CloseNetworkDelayEnet / CloseArrowPushEnet
  const char* connectFailedText;   // logged after each failed connect
  const char* connectedText;       // logged once connected
  DWORD threadId;              // of the running thread; 0 before the start
  HANDLE wake;                 // manual-reset event the stop sets, so pauses end at once
};

// How long StopSideChannels waits for each thread. A thread notices the stop within one
// ENet wait slice (ENET_CHANNEL_WAIT_SLICE_MS) plus the work of one step; only a thread held
// by its own message box takes longer, and is left to end with the process.
enum { SIDE_CHANNEL_STOP_WAIT_MS = 3000 };

// Connect attempts before the user is asked, and the pause after each failed one.
enum {
  SIDE_CHANNEL_CONNECT_TRIES = 3,
  SIDE_CHANNEL_RETRY_PAUSE_MS = 1000,
};

// Sets the run flag, then starts `proc` as the channel's thread. False (nothing started) when
// the thread cannot be created.
bool StartSideChannelThread(SideChannel* channel, LPTHREAD_START_ROUTINE proc);

// Pauses up to `ms`; returns at once when the channel is stopped. True while it is to go on.
bool PauseSideChannel(SideChannel* channel, DWORD ms);

// Up to SIDE_CHANNEL_CONNECT_TRIES connects, with the logging, flag and clean-up after each
// failure and a last pause after the last. True when connected (the connected flag is then
// set); false when every try failed or the channel was stopped meanwhile.
bool ConnectSideChannel(SideChannel* channel);

// One reconnect after a failure: the channel refuses sends at once, and is usable again only
// when the new connect succeeds. Nothing when the channel is stopped meanwhile.
void ReconnectSideChannel(SideChannel* channel);

// Closes the channel and destroys its host, clearing host and peer; nothing without a host.
// The channel's thread alone calls it.
void DropSideChannelHost(SideChannel* channel);

bool SideChannelRunning(const SideChannel* channel);

// Ends both side channels: clears their run and connected flags, wakes their threads and
// waits for each up to SIDE_CHANNEL_STOP_WAIT_MS; each thread destroys its own host on its
// way out. On a channel's own thread (its failure question answered with OK) that thread is
// not waited for. Safe to call again and before the channels ever started.
void StopSideChannels(void);
