// Points the settings file at a scratch roaming folder (with its "QuelinPcClient" folder made,
// as the installer leaves it).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_folder.h"

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder the settings' folder seam reports; empty makes the lookup fail.
  void SetAppDataFolder(const std::wstring& folder);
  std::wstring AppData() const { return JoinPath(folder_.Path(), L"roaming"); }
  std::wstring SettingsPath() const {
    return JoinPath(JoinPath(AppData(), L"QuelinPcClient"), L"Kestrio.ini");
  }

  TestFolder folder_;
};
