// Set-up shared by the tests that drive streamhost.exe over ENet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_client.h"
#include "host_under_test.h"

class StreamHostTest : public ::testing::Test {
 public:
  // Long enough for a reply over loopback under a loaded Wine.
  static constexpr DWORD kReplyMs = 5000;
  // How long a silent host is watched before the silence counts.
  static constexpr DWORD kSilenceMs = 1000;

 protected:

  void SetUp() override { ASSERT_EQ(enet_initialize(), 0); }
  void TearDown() override { enet_deinitialize(); }

  static void StartHost(HostUnderTest* host, const std::vector<std::wstring>& args) {
    std::string error;
    ASSERT_TRUE(host->Start(args, &error)) << error;
  }

  static void Connect(ControlClient* client, const char* hostText, uint16_t port,
                      uint32_t mtu = 0) {
    std::string error;
    ASSERT_TRUE(client->Connect(hostText, port, &error, mtu)) << error;
  }
};
