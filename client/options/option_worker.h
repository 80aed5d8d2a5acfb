// The one thread that asks the host for the switches that wait for its reply (game mode and
// bitrate). Requests run one at a time, in the order they were asked, off the UI thread: the
// window and the keyboard hook never wait for the host. A confirmed request is applied back on
// the UI thread: the worker keeps the confirmation and posts WM_OPTION_CONFIRMED to the
// streaming window, whose procedure calls RunConfirmedOptions. No reply, another packet or a
// reply for another option changes nothing and posts nothing.
#pragma once

#include <windows.h>
#include <stdint.h>

// Runs on the UI thread with the value the host confirmed; `origin` is the request's.
typedef void (*OptionConfirmed)(uint32_t value, int origin);

struct OptionRequest {
  uint16_t option;
  uint32_t value;
  OptionConfirmed confirmed;
  int origin;
};

enum {
  // A silent host holds each request for 10 s; the throttles let at most one through a second.
  OPTION_REQUESTS_WAITING_MAX = 16,
};

// Queues the request, starting the worker on first use. False (logged) when the worker has
// been stopped or cannot start, or when OPTION_REQUESTS_WAITING_MAX requests already wait.
bool QueueOptionRequest(const OptionRequest& request);

// UI thread: applies, in order, every confirmation the worker holds.
void RunConfirmedOptions(void);

// Refuses further requests and drops those still waiting and the confirmations not yet
// applied; an exchange under way goes on until the control stream is shut down.
void BeginOptionWorkerStop(void);
// BeginOptionWorkerStop, then waits up to `waitMs` for the worker to end. True when it ended
// (or never ran).
bool StopOptionWorker(DWORD waitMs);

// True once no request waits or runs, false after `timeoutMs`.
bool WaitOptionWorkerIdle(DWORD timeoutMs);

// The exchange with the host; tests answer in its place.
struct OptionWorkerSeams {
  int (*sendSpecialOption)(short length, const void* packet, unsigned char* replyBuffer,
                           int* replyLength);
};
extern OptionWorkerSeams g_optionWorkerSeams;
