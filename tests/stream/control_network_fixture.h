// Fixture of the tests that run the control stream against the in-test host: shortened waits,
// the core's log going to the recording listener, the stream usable, and everything the
// test connected torn down again afterwards.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "connection.h"
#include "control_requests.h"
#include "control_stream.h"
#include "control_test_server.h"
#include "log_file_recorder.h"
#include "platform.h"
#include "recording_tables.h"
#include "stage_operations.h"

class ControlNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWaitMs(1000);
    ResetRecording();
    ResetLogFileTexts();
    g_listener = g_recordingListener;
    g_controlConnected = 1;
    g_connectionStopping = 0;
    ASSERT_TRUE(server_.Start(AF_INET));
  }

  void TearDown() override {
    StopControlStream();
    CleanupControlStream();
    ShutdownControlStream();
    g_controlConnected = 1;
    g_connectionStopping = 0;
    server_.Stop();
    g_platformSeams = kDefaultPlatformSeams;
    g_stageOperations = kDefaultStageOperations;
    SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", nullptr);
  }

  // The control stream's connect and reply waits, in place of 10000 ms.
  static void SetWaitMs(int ms) {
    SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", std::to_string(ms).c_str());
  }

  void Connect() {
    int connectsBefore = server_.Connects();
    ASSERT_EQ(0, InitConnEnet("127.0.0.1", server_.Port()));
    ASSERT_TRUE(ControlTestServer::WaitUntil(
        [&] { return server_.Connects() == connectsBefore + 1; }, 5000));
  }

  static bool Logged(const std::string& text) {
    for (const std::string& event : RecordedEvents()) {
      if (event == "log " + text) return true;
    }
    return false;
  }

  ControlTestServer server_;
};
