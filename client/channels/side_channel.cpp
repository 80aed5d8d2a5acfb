/*
 * Shared steps for a side channel's thread: the start with its run flag set, pauses that end early
 * on a stop, connects with retries, and the reconnect. SideChannel points at the channel's
 * globals, so the flags are read and written through it with interlocked calls. The stop clears
 * `run` and sets `wake`, and every loop here checks SideChannelRunning between steps.
 */
#include "side_channel.h"

#include "log_file.h"

namespace {

// Without a wake event a pause still ends soon after the stop.
const DWORD kPauseStepMs = 20;

}  // namespace

bool SideChannelRunning(const SideChannel* channel) { return *channel->run != 0; }

bool StartSideChannelThread(SideChannel* channel, LPTHREAD_START_ROUTINE proc) {
  if (channel->wake == nullptr) channel->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The event is reset so that a wake left set by an earlier stop does not cut the new thread's
  // pauses short.
  if (channel->wake != nullptr) ResetEvent(channel->wake);
  // The flag is set before the thread exists, so the thread's first check already sees it running.
  InterlockedExchange(channel->run, 1);
  // Suspended until its id and handle are stored: the stop compares the id with its own.
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, proc, nullptr, CREATE_SUSPENDED, &id);
  if (thread == nullptr) {
    InterlockedExchange(channel->run, 0);
    return false;
  }
  channel->threadId = id;
  *channel->thread = thread;
  ResumeThread(thread);
  return true;
}

bool PauseSideChannel(SideChannel* channel, DWORD ms) {
  if (channel->wake != nullptr) {
    // The wait ends after `ms` or when the stop sets `wake`. The flag is read again afterwards to
    // tell which one happened.
    if (SideChannelRunning(channel)) WaitForSingleObject(channel->wake, ms);
    return SideChannelRunning(channel);
  }
  DWORD start = GetTickCount();
  while (SideChannelRunning(channel)) {
    // Unsigned subtraction keeps `spent` right even when GetTickCount wraps.
    DWORD spent = GetTickCount() - start;
    if (spent >= ms) break;
    // Sleeps in slices of at most 20 ms. For example, ms 1000 with 990 spent sleeps the last 10.
    Sleep(ms - spent < kPauseStepMs ? ms - spent : kPauseStepMs);
  }
  return SideChannelRunning(channel);
}

void DropSideChannelHost(SideChannel* channel) {
  channel->close();
  if (*channel->host != nullptr) enet_host_destroy(*channel->host);
  *channel->host = nullptr;
  *channel->peer = nullptr;
}

bool ConnectSideChannel(SideChannel* channel) {
  for (int attempt = 0; attempt < SIDE_CHANNEL_CONNECT_TRIES; ++attempt) {
    if (!SideChannelRunning(channel)) return false;
    // init returns 0 on success; any other value counts as a failed try.
    if (channel->init(*channel->port) == 0) {
      OnLogMessage("%s", channel->connectedText);
      InterlockedExchange(channel->connected, 1);
      return true;
    }
    OnLogMessage("%s", channel->connectFailedText);
    InterlockedExchange(channel->connected, 0);
    PauseSideChannel(channel, SIDE_CHANNEL_RETRY_PAUSE_MS);
    // The host is dropped only after the pause, so each new try starts without one.
    DropSideChannelHost(channel);
  }
  PauseSideChannel(channel, SIDE_CHANNEL_RETRY_PAUSE_MS);
  DropSideChannelHost(channel);
  return false;
}

void ReconnectSideChannel(SideChannel* channel) {
  InterlockedExchange(channel->connected, 0);
  // A stop during the pause leaves the host untouched, because this thread drops it on its way
  // out.
  if (!PauseSideChannel(channel, SIDE_CHANNEL_RETRY_PAUSE_MS)) return;
  DropSideChannelHost(channel);
  if (channel->init(*channel->port) == 0) InterlockedExchange(channel->connected, 1);
}
