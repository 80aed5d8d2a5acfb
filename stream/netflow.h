// Bytes received on the media streams, for the application's download-rate report. The
// application creates the mutex and reads and resets the count under it; the core's receive
// threads only raise the count, and count nothing until the mutex exists.
#pragma once

#include <windows.h>

extern HANDLE volatile g_netflowMutex;  // made by the application's statistics thread
extern int g_netflowBytes;              // changed only under g_netflowMutex

// Every datagram is counted with the UDP and IP headers that carried it.
enum { NETFLOW_DATAGRAM_OVERHEAD = 42 };

// Adds `bytes` to g_netflowBytes under its mutex; nothing while the mutex does not exist.
void CountNetflowBytes(int bytes);
