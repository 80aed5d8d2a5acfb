// The control stream connected to the in-test host on the loopback address, for tests whose
// input must reach a host: its waits shortened to 2 s, and everything undone by Close.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "connection.h"
#include "control_stream.h"
#include "control_test_server.h"

struct LoopbackControlStream {
  void Open() {
    SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", "2000");
    ASSERT_TRUE(server.Start(AF_INET));
    InterlockedExchange(&g_controlConnected, 1);
    ASSERT_EQ(0, InitConnEnet("127.0.0.1", server.Port()));
  }
  void Close() {
    ShutdownControlStream();
    InterlockedExchange(&g_controlConnected, 1);
    server.Stop();
    SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", nullptr);
  }

  ControlTestServer server;
};
