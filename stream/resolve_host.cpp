/*
 * Checks that g_serverAddress resolves, first as IPv4 and then as any family, returning 0 or the
 * lookup's error code; the addresses found are discarded.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "connection.h"
#include "core_log.h"

int ResolveHostName(void) {
  addrinfo hints = {};
  hints.ai_flags = AI_ADDRCONFIG;
  hints.ai_family = AF_INET;

  addrinfo* result = nullptr;
  int error = getaddrinfo(g_serverAddress, nullptr, &hints, &result);
  if (error != 0 || result == nullptr) {
    if (result != nullptr) {
      freeaddrinfo(result);
      result = nullptr;
    }
    // Retries with any family when the IPv4 lookup fails or returns nothing.
    hints.ai_family = AF_UNSPEC;
    error = getaddrinfo(g_serverAddress, nullptr, &hints, &result);
    if (error != 0) {
      CoreLog("getaddrinfo() failed: %d\n", error);
      return error;
    }
    if (result == nullptr) {
      CoreLog("getaddrinfo() returned success without addresses\n");
      // -1 marks a lookup that succeeded with no address.
      return -1;
    }
  }
  freeaddrinfo(result);
  return 0;
}
