/*
 * Starts Winsock 2.0 for the process and tears it and ENet down.
 */
#include "platform_init.h"

#include <winsock2.h>

#include <enet/enet.h>

int InitializePlatform(void) {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 0), &data);
}

void CleanupPlatform(void) {
  WSACleanup();
  enet_deinitialize();
}
