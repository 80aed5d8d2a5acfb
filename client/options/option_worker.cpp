/*
 * Runs special-option requests on one worker thread that starts on first use. QueueOptionRequest
 * pushes into a fixed ring under g_lock; the worker pops one request at a time and exchanges it
 * with the host outside the lock. A confirmation goes into a second ring and WM_OPTION_CONFIRMED
 * is posted, so RunConfirmedOptions drains it on the UI thread. g_changed is woken on each queue
 * or state change.
 */
#include "option_worker.h"

#include <stdlib.h>
#include <string.h>

#include "client_window.h"
#include "control_packet.h"
#include "control_stream.h"
#include "log_file.h"
#include "option_reply.h"

OptionWorkerSeams g_optionWorkerSeams = {SendSpecialOption};

namespace {

struct Confirmation {
  OptionConfirmed confirmed;
  uint32_t value;
  int origin;
};

// A fixed queue of `OPTION_REQUESTS_WAITING_MAX` entries.
template <typename Entry>
struct FixedQueue {
  Entry entries[OPTION_REQUESTS_WAITING_MAX];
  int head;
  int size;

  bool Push(const Entry& entry) {
    if (size == OPTION_REQUESTS_WAITING_MAX) return false;
    // Writes to the slot after the last entry, wrapping around: with head 14 and size 3 the new
    // entry lands in slot 1.
    entries[(head + size) % OPTION_REQUESTS_WAITING_MAX] = entry;
    size++;
    return true;
  }
  bool Pop(Entry* entry) {
    if (size == 0) return false;
    *entry = entries[head];
    head = (head + 1) % OPTION_REQUESTS_WAITING_MAX;
    size--;
    return true;
  }
};

SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_changed = CONDITION_VARIABLE_INIT;
// Under g_lock.
FixedQueue<OptionRequest> g_requests;
FixedQueue<Confirmation> g_confirmations;
bool g_running = false;  // an exchange is under way
bool g_stopped = false;
HANDLE g_thread = nullptr;

// The host's answer to one request, or false.
bool Exchange(const OptionRequest& request, uint32_t* confirmedValue) {
  unsigned char* packet = GetSpecialOptionPacket(request.option, request.value);
  if (packet == nullptr) {
    OnLogMessage("PSPECIAL_OPTION_PACKET malloc failed, packet is NULL \n");
    return false;
  }
  // The reply is zeroed and its length starts at 0, so a sender that writes nothing leaves a reply
  // that ReadOptionConfirmation refuses as too short.
  unsigned char reply[SPECIAL_OPTION_REPLY_CAPACITY] = {0};
  int replyLength = 0;
  int replied = g_optionWorkerSeams.sendSpecialOption(CONTROL_PACKET_SPECIAL_OPTION.size, packet,
                                                      reply, &replyLength);
  free(packet);
  return replied != 0 &&
         ReadOptionConfirmation(reply, replyLength, request.option, confirmedValue);
}

void KeepConfirmation(const Confirmation& confirmation) {
  AcquireSRWLockExclusive(&g_lock);
  bool kept = !g_stopped && g_confirmations.Push(confirmation);
  ReleaseSRWLockExclusive(&g_lock);
  // A window busy for so long that sixteen confirmations wait has lost this one.
  if (kept && g_mainWnd != nullptr) PostMessageW(g_mainWnd, WM_OPTION_CONFIRMED, 0, 0);
}

DWORD WINAPI OptionWorkerProc(LPVOID) {
  AcquireSRWLockExclusive(&g_lock);
  for (;;) {
    OptionRequest request;
    // Sleeps with g_lock released until a request arrives or a stop is set; a spurious wake just
    // tests both again.
    while (!g_stopped && !g_requests.Pop(&request)) {
      SleepConditionVariableSRW(&g_changed, &g_lock, INFINITE, 0);
    }
    if (g_stopped) break;
    // g_running covers the exchange, so WaitOptionWorkerIdle does not report idle while a popped
    // request is still with the host.
    g_running = true;
    // The lock is released for as long as the host takes to reply, so queuing and stopping are not
    // held up by it.
    ReleaseSRWLockExclusive(&g_lock);

    uint32_t value = 0;
    if (Exchange(request, &value)) KeepConfirmation({request.confirmed, value, request.origin});

    AcquireSRWLockExclusive(&g_lock);
    g_running = false;
    WakeAllConditionVariable(&g_changed);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return 0;
}

}  // namespace

bool QueueOptionRequest(const OptionRequest& request) {
  AcquireSRWLockExclusive(&g_lock);
  bool queued = false;
  if (!g_stopped) {
    // A failed CreateThread leaves g_thread null, so the next request tries to start the thread
    // again.
    if (g_thread == nullptr) g_thread = CreateThread(nullptr, 0, OptionWorkerProc, nullptr, 0, nullptr);
    queued = g_thread != nullptr && g_requests.Push(request);
  }
  bool stopped = g_stopped;
  bool started = g_thread != nullptr;
  ReleaseSRWLockExclusive(&g_lock);
  WakeAllConditionVariable(&g_changed);
  if (!queued && !stopped) {
    OnLogMessage(started ? "special option %d dropped: too many wait for the host \n"
                         : "special option %d dropped: no thread to send it \n",
                 request.option);
  }
  return queued;
}

void RunConfirmedOptions(void) {
  for (;;) {
    AcquireSRWLockExclusive(&g_lock);
    Confirmation confirmation;
    // Pops one confirmation per lock hold, so each callback runs without g_lock and may itself
    // queue a new request.
    bool have = !g_stopped && g_confirmations.Pop(&confirmation);
    ReleaseSRWLockExclusive(&g_lock);
    if (!have) return;
    if (confirmation.confirmed != nullptr) {
      confirmation.confirmed(confirmation.value, confirmation.origin);
    }
  }
}

void BeginOptionWorkerStop(void) {
  AcquireSRWLockExclusive(&g_lock);
  g_stopped = true;
  g_requests.size = 0;
  g_confirmations.size = 0;
  ReleaseSRWLockExclusive(&g_lock);
  WakeAllConditionVariable(&g_changed);
}

bool StopOptionWorker(DWORD waitMs) {
  BeginOptionWorkerStop();
  AcquireSRWLockExclusive(&g_lock);
  // Taking the handle and clearing g_thread under the lock makes a second StopOptionWorker return
  // true at once.
  HANDLE thread = g_thread;
  g_thread = nullptr;
  ReleaseSRWLockExclusive(&g_lock);
  if (thread == nullptr) return true;
  bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

bool WaitOptionWorkerIdle(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  AcquireSRWLockExclusive(&g_lock);
  bool idle;
  for (;;) {
    idle = g_requests.size == 0 && !g_running;
    DWORD elapsed = GetTickCount() - start;
    if (idle || elapsed >= timeoutMs) break;
    // Sleeps at most the time left: with 1000 ms allowed and 300 gone, it waits up to 700 before
    // checking again.
    SleepConditionVariableSRW(&g_changed, &g_lock, timeoutMs - elapsed, 0);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return idle;
}
