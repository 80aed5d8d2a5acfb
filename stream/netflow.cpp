/*
 * Adds received bytes to a shared total under a mutex, counting nothing until it exists.
 */
#include "netflow.h"

HANDLE volatile g_netflowMutex = nullptr;
int g_netflowBytes = 0;

void CountNetflowBytes(int bytes) {
  HANDLE mutex = g_netflowMutex;
  if (mutex == nullptr) {
    return;
  }
  WaitForSingleObject(mutex, INFINITE);
  g_netflowBytes += bytes;
  ReleaseMutex(mutex);
}
