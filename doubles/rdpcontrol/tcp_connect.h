// The fake control's connection: a real TCP connection to the server and port it was given,
// opened on a thread of its own, whose result is posted back to the control's window.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

// Posted to `notify` when the attempt ends: wParam the connected socket (INVALID_SOCKET when
// none), lParam 0 or the disconnect reason the failure gives.
enum { WM_TCP_CONNECT_DONE = WM_APP + 2 };

// Starts the attempt; the thread's handle, which the caller waits for and closes. Null when no
// thread could be started.
HANDLE StartTcpConnect(const std::string& host, int port, HWND notify);
