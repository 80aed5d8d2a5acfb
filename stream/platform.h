// The stream core's thin layer over the Windows kernel and Winsock: threads started with one
// context value, stopped by flag and join, paused on their own handle; kernel objects made
// through one replaceable table; UDP sockets with a large receive buffer.
#pragma once

#include <winsock2.h>
#include <windows.h>

typedef void (*PltThreadFunction)(void* context);

// Allocated by the starter, freed by the new thread once its body has returned.
struct ThreadStartRecord {
  PltThreadFunction function;
  void* context;
};

// One per core thread, owned by whoever runs that thread.
struct PltThread {
  HANDLE handle;                  // null until a start succeeded
  volatile LONG stopRequested;    // the body polls it and ends once it is set
};

// 0 when the thread runs; -1 when its start record cannot be allocated or the thread cannot
// be created. On failure nothing is left running and `thread` keeps what it held before.
int PltStartThread(PltThreadFunction function, void* context, PltThread* thread);

// Entry point of every core thread: runs the record's body, frees the record.
DWORD WINAPI ThreadTrampoline(LPVOID record);

// Stopping a thread is three steps so the owner can wake the thread in between (set its event,
// shut its queue down, shut its socket down): request, wake, join.
void PltRequestStop(PltThread* thread);
bool PltIsStopRequested(const PltThread* thread);
// Waits for the thread's end with no time-out, then closes and clears its handle.
void PltJoinThread(PltThread* thread);

// Pause of a periodic thread: a non-alertable wait on the caller's own thread handle, which
// never becomes signalled while the thread runs.
void PltPause(DWORD milliseconds);

// Kernel objects of the core, through the seam table below.
HANDLE PltCreateEvent(BOOL manualReset, BOOL initialState);
HANDLE PltCreateMutex(void);

// An unbound IPv4 datagram socket whose receive buffer is as close to `receiveBufferSize` as
// the system accepts (stepping down by 16 KiB, last 32767). INVALID_SOCKET only when the
// socket itself cannot be made; the caller then reads WSAGetLastError.
SOCKET OpenUdpSocket(int receiveBufferSize);

// The few system calls the layer makes that a test needs to refuse or watch. The defaults are
// the real calls; tests swap entries and put the saved table back.
struct PlatformSeams {
  HANDLE (*createThread)(LPTHREAD_START_ROUTINE start, void* parameter);
  HANDLE (*createEvent)(BOOL manualReset, BOOL initialState);
  HANDLE (*createMutex)(void);
  int (*setSockOpt)(SOCKET socket, int level, int name, const char* value, int length);
};
extern PlatformSeams g_platformSeams;
extern const PlatformSeams kDefaultPlatformSeams;
