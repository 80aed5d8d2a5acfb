// Fixture of the tests that stream through the rig (stream_rig.h): the client's log, the
// 640 x 360 H.264 clip and a window of that size for the picture.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_file.h"
#include "log_fixture.h"
#include "render_harness.h"
#include "stream_rig.h"

class VideoRigTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    clip_ = LoadClip("testpattern_h264.264", "testpattern_h264.index.txt");
    ASSERT_FALSE(clip_.empty());
    window_ = CreateVideoWindow(40, 40, 640, 360);
  }
  void TearDown() override {
    DestroyWindow(window_);
    LogFileTest::TearDown();
  }

  // The clip at its size on the window, `frames` frames at 60 a second.
  RigOptions ClipOptions(int frames) const {
    RigOptions options;
    options.clip = &clip_;
    options.width = 640;
    options.height = 360;
    options.frames = frames;
    options.window = window_;
    return options;
  }

  // Runs the rig; a road that cannot be set up fails the test.
  static void Run(const RigOptions& options, RigResult* result) {
    std::string error;
    ASSERT_TRUE(RunStreamRig(options, result, &error)) << error;
  }

  std::vector<AccessUnit> clip_;
  HWND window_ = nullptr;
};
