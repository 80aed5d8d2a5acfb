/*
 * Points the settings file at a chosen folder by replacing its app-data folder seam, and puts the
 * real seams back after each test. SetUp makes the scratch roaming folder with its QuelinPcClient
 * folder and aims the seam there. SetAppDataFolder can then aim it elsewhere, or at nothing.
 */
#include "settings_fixture.h"

#include "settings_file.h"

namespace {

std::wstring g_fakeAppData;
// The real seams are copied during static initialization, before any test swaps them, so TearDown
// can restore them.
const SettingsFileSeams g_realSeams = g_settingsFileSeams;

BOOL FakeAppDataFolder(wchar_t* folder) {
  // An empty folder makes the lookup fail, so the settings file has no path.
  if (g_fakeAppData.empty()) return FALSE;
  // lstrcpynW copies at most MAX_PATH - 1 characters and always writes a terminator.
  lstrcpynW(folder, g_fakeAppData.c_str(), MAX_PATH);
  return TRUE;
}

}  // namespace

void SettingsFileTest::SetUp() {
  ASSERT_TRUE(MakeFolders(JoinPath(AppData(), L"QuelinPcClient")));
  SetAppDataFolder(AppData());
}

void SettingsFileTest::TearDown() { g_settingsFileSeams = g_realSeams; }

void SettingsFileTest::SetAppDataFolder(const std::wstring& folder) {
  g_fakeAppData = folder;
  g_settingsFileSeams.getAppDataFolder = FakeAppDataFolder;
}
