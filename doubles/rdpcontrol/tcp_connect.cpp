/*
 * Runs each connect attempt on its own thread. StartTcpConnect copies the host, port and window
 * into a heap Attempt, which the thread owns and deletes. The thread resolves the name and tries
 * each address in turn until one connects. It then posts the socket and the reason to the window.
 */
#include "tcp_connect.h"

#include <ws2tcpip.h>
#include <stdio.h>

#include "control_identity.h"

namespace {

struct Attempt {
  std::string host;
  int port;
  HWND notify;
};

DWORD WINAPI ConnectThread(void* context) {
  Attempt* attempt = static_cast<Attempt*>(context);
  WSADATA data;
  // Each thread starts Winsock for itself and cleans it up before it returns.
  WSAStartup(MAKEWORD(2, 2), &data);
  char port[16];
  snprintf(port, sizeof port, "%d", attempt->port);
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  SOCKET connected = INVALID_SOCKET;
  // The reason stays name-not-found unless resolution succeeds, then connect-failed until a
  // candidate connects. For example, with two addresses where the first refuses, the first socket
  // is closed and the second is posted with reason 0.
  LPARAM reason = REASON_NAME_NOT_FOUND;
  if (getaddrinfo(attempt->host.c_str(), port, &hints, &found) == 0) {
    reason = REASON_CONNECT_FAILED;
    for (addrinfo* address = found; address != nullptr && connected == INVALID_SOCKET; address = address->ai_next) {
      SOCKET candidate = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
      if (candidate == INVALID_SOCKET) continue;
      if (connect(candidate, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) {
        connected = candidate;
        reason = 0;
      } else {
        closesocket(candidate);
      }
    }
    freeaddrinfo(found);
  }
  // The window may be gone by now: then the connection is nobody's and is closed here.
  if (!PostMessageW(attempt->notify, WM_TCP_CONNECT_DONE, static_cast<WPARAM>(connected), reason) &&
      connected != INVALID_SOCKET) {
    closesocket(connected);
  }
  delete attempt;
  WSACleanup();
  return 0;
}

}  // namespace

HANDLE StartTcpConnect(const std::string& host, int port, HWND notify) {
  Attempt* attempt = new Attempt{host, port, notify};
  HANDLE thread = CreateThread(nullptr, 0, ConnectThread, attempt, 0, nullptr);
  // Without a thread nobody would free the Attempt, so it is freed here.
  if (thread == nullptr) delete attempt;
  return thread;
}
