// Points the client's log at a scratch roaming folder (with its "QuelinPcClient" folder
// made, as the installer leaves it) and, on request, at a fixed clock.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_folder.h"

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder the log's folder seam reports; empty makes the lookup fail.
  void SetAppDataFolder(const std::wstring& folder);
  void UseFixedTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                    WORD millisecond);
  std::wstring AppData() const { return JoinPath(folder_.Path(), L"roaming"); }
  std::wstring LogFolder() const { return JoinPath(AppData(), L"QuelinPcClient"); }
  std::wstring CurrentLogPath() const;
  std::string CurrentLogContents() const { return ReadWholeFile(CurrentLogPath()); }

  TestFolder folder_;
};
