// The program the build ships (tests/bin/shipped/Kestrio.exe) beside its test build (the
// Kestrio.exe every other test runs): only the test build knows the test settings. The shipped
// program holds none of their names, and a decoder-service DLL named in its environment is
// never loaded: it decodes in software as on any system without hardware decoding.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "kestrio_run.h"
#include "kestrio_test_settings.h"
#include "render_harness.h"
#include "sibling_program.h"
#include "test_folder.h"

namespace {

const wchar_t kShippedProgram[] = L"shipped\\Kestrio.exe";
const WPARAM kTriggerQuit = 0x7001;

// `text` as it would stand in a program: narrow, or as UTF-16 (little-endian).
bool Holds(const std::string& bytes, const std::string& text) {
  std::string wide;
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

TEST(ShippedProgramTest, HoldsNoNameOfATestSetting) {
  const std::string shipped = ReadWholeFile(ProgramBesideSelf(kShippedProgram));
  const std::string testBuild = ReadWholeFile(ProgramBesideSelf(L"Kestrio.exe"));
  ASSERT_GT(shipped.size(), 100000u);
  ASSERT_GT(testBuild.size(), 100000u);
  for (const char* name : {ENET_WAIT_ENV_VAR, STATS_SECOND_ENV_VAR, INPUT_SEND_PAUSE_ENV_VAR,
                           REBUILD_PAUSE_ENV_VAR, DXVA2_SERVICE_DLL_ENV_VAR, TIMER_RECORD_ENV_VAR,
                           END_RECORD_ENV_VAR, "KESTRIO_TEST_"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Holds(shipped, name)) << "the shipped program reads a test setting";
    EXPECT_TRUE(Holds(testBuild, name)) << "the search finds what the test build holds";
  }
}

// The fake decoder service records every call it gets; the shipped program must never load it.
TEST(ShippedProgramTest, ADecoderServiceDllNamedInTheEnvironmentIsNotLoaded) {
  TestFolder folder;
  const std::wstring record = JoinPath(folder.Path(), L"fake-dxva2.txt");
  SetEnvironmentVariableW(L"" DXVA2_SERVICE_DLL_ENV_VAR, ProgramBesideSelf(L"fake_dxva2.dll").c_str());
  SetEnvironmentVariableW(L"FAKE_DXVA2_RECORD", record.c_str());

  HostDouble host;
  PlexcoreSettings settings;
  std::string error;
  ASSERT_TRUE(host.Start(LoopingClip(L"testpattern_h264.264"), &error)) << error;
  settings.UseHost(host);
  ClientLog log;
  LauncherSession launcher(folder.Path(), kShippedProgram);
  ASSERT_TRUE(launcher.Start(settings,
                             "on=notify:0x1003:0 command=2\n"
                             "on=notify:0x7001 command=0x1003\n",
                             kSessionMs, &error))
      << error;
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr) << "the streaming window never showed";
  std::vector<double> shares;
  EXPECT_TRUE(WaitUntil([&] { return BarsShown(window, &shares); }, 30000))
      << "bar shares " << SharesText(shares);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Norvex\xFF08SW-AVC\xFF09");
  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SetEnvironmentVariableW(L"" DXVA2_SERVICE_DLL_ENV_VAR, nullptr);
  SetEnvironmentVariableW(L"FAKE_DXVA2_RECORD", nullptr);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0)) << run.recordText;

  EXPECT_EQ(GetFileAttributesW(record.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the fake was loaded: " << ReadWholeFile(record).substr(0, 500);
  std::vector<std::string> starts = host.Lines("start");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts[0].find(" hevc=0 "), std::string::npos) << starts[0];
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "start SW-avc decoder "), 1u) << logText;
}

}  // namespace
