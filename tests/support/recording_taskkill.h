// The setup tools start taskkill from the system folder only: a test program that includes this
// header has the recording stand-in (beside the test program) placed there before its first
// test, for the whole program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "system_folder.h"

class RecordingTaskkill : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(PlaceInSystemFolder(L"taskkill.exe", &error)) << error;
  }
};

inline ::testing::Environment* const kRecordingTaskkill =
    ::testing::AddGlobalTestEnvironment(new RecordingTaskkill);
