/*
 * Thread start, stop and join, kernel object creation and UDP socket setup for the stream core,
 * with thread, event, mutex and socket-option calls routed through the replaceable g_platformSeams
 * table. A started thread gets a malloc'd record of function and context, which ThreadTrampoline
 * runs and then frees. The owner requests a stop, wakes the thread by its own means, then joins
 * it. OpenUdpSocket retries its receive-buffer size downward until the system accepts one.
 */
#include "platform.h"

#include <stdlib.h>

namespace {

HANDLE CreateThreadDefault(LPTHREAD_START_ROUTINE start, void* parameter) {
  return CreateThread(nullptr, 0, start, parameter, 0, nullptr);
}

HANDLE CreateEventDefault(BOOL manualReset, BOOL initialState) {
  return CreateEventW(nullptr, manualReset, initialState, nullptr);
}

HANDLE CreateMutexDefault(void) {
  return CreateMutexW(nullptr, FALSE, nullptr);
}

int SetSockOptDefault(SOCKET socket, int level, int name, const char* value, int length) {
  return setsockopt(socket, level, name, value, length);
}

// The last receive-buffer size tried; a request at or below it is tried once as given.
const int kSmallestReceiveBuffer = 32767;
const int kReceiveBufferStep = 16384;

}  // namespace

const PlatformSeams kDefaultPlatformSeams = {
    CreateThreadDefault,
    CreateEventDefault,
    CreateMutexDefault,
    SetSockOptDefault,
};
PlatformSeams g_platformSeams = kDefaultPlatformSeams;

int PltStartThread(PltThreadFunction function, void* context, PltThread* thread) {
  // Heap-allocated because it must outlive this call; the new thread frees it in ThreadTrampoline
  // after the body returns.
  ThreadStartRecord* record = static_cast<ThreadStartRecord*>(malloc(sizeof(ThreadStartRecord)));
  if (record == nullptr) {
    return -1;
  }
  record->function = function;
  record->context = context;

  // The flag must read clear before the body can first look at it.
  LONG previousStop = InterlockedExchange(&thread->stopRequested, 0);
  HANDLE handle = g_platformSeams.createThread(ThreadTrampoline, record);
  if (handle == nullptr) {
    // A failed start puts the old flag back so `thread` is unchanged; no thread will free the
    // record, so it is freed here.
    InterlockedExchange(&thread->stopRequested, previousStop);
    free(record);
    return -1;
  }
  // The handle is written only on success, so a failed start leaves the previous handle in place.
  thread->handle = handle;
  return 0;
}

DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
  ThreadStartRecord* record = static_cast<ThreadStartRecord*>(parameter);
  record->function(record->context);
  free(record);
  return 0;
}

void PltRequestStop(PltThread* thread) {
  InterlockedExchange(&thread->stopRequested, 1);
}

bool PltIsStopRequested(const PltThread* thread) {
  return thread->stopRequested != 0;
}

void PltJoinThread(PltThread* thread) {
  // A thread never started, or already joined, has a null handle, so a second join returns at
  // once.
  if (thread->handle == nullptr) {
    return;
  }
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  thread->handle = nullptr;
}

void PltPause(DWORD milliseconds) {
  // The running thread's own handle is never signalled, so this always times out after
  // `milliseconds`; FALSE keeps queued APCs from ending it early.
  WaitForSingleObjectEx(GetCurrentThread(), milliseconds, FALSE);
}

HANDLE PltCreateEvent(BOOL manualReset, BOOL initialState) {
  return g_platformSeams.createEvent(manualReset, initialState);
}

HANDLE PltCreateMutex(void) {
  return g_platformSeams.createMutex();
}

SOCKET OpenUdpSocket(int receiveBufferSize) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) {
    return INVALID_SOCKET;
  }

  // Example: a request of 100000 tries 100000, 83616, 67232, 50848 and 34464, then 18080 is raised
  // to 32767, which is tried once before giving up.
  int size = receiveBufferSize;
  for (;;) {
    if (g_platformSeams.setSockOpt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
                                   sizeof(size)) == 0) {
      break;
    }
    // Ends the loop after the smallest size was refused, including a request that began at or
    // below it.
    if (size <= kSmallestReceiveBuffer) {
      break;
    }
    size -= kReceiveBufferStep;
    if (size <= kSmallestReceiveBuffer) {
      size = kSmallestReceiveBuffer;
    }
  }
  // A refused size is no error: the socket still works with the system's buffer.
  return s;
}
