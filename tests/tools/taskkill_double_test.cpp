// The recording taskkill stand-in, as the setup tools' tests use it: placed in the system
// folder, where the command interpreter finds taskkill, it records the command and ends only
// the matching processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "image_pattern.h"
#include "process_runner.h"
#include "shared_file.h"
#include "sibling_program.h"
#include "system_folder.h"

namespace {

TEST(TaskkillDouble, ImagePatterns) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* image;
    bool matches;
  } const cases[] = {
      {L"Halvane*", L"Halvane.exe", true},
      {L"Halvane*", L"halvane_helper.exe", true},  // case-insensitive
      {L"Halvane*", L"XHalvane.exe", false},        // anchored at the start
      {L"QuelinNorvex_setup*", L"QuelinNorvex_setup_1.2.exe", true},
      {L"Brimlo.exe", L"Brimlo.exe", true},
      {L"Brimlo.exe", L"Brimlo.exe2", false},       // anchored at the end
      {L"Install.exe", L"Installer.exe", false},
      {L"*", L"anything.exe", true},
      {L"a*b*c", L"aXbYbZc", true},                 // backtracking over a repeated letter
      {L"a*b*c", L"aXbYc_", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matches, ImageNameMatches(c.pattern, c.image))
        << "case " << (&c - cases);
  }
}

std::wstring TempFolder(void) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  wchar_t path[MAX_PATH];
  GetTempFileNameW(base, L"tkd", 0, path);
  DeleteFileW(path);
  CreateDirectoryW(path, nullptr);
  return path;
}

LaunchSpec Hanging(const std::wstring& folder, const std::wstring& program) {
  LaunchSpec launch;
  launch.program = folder + L"\\" + program;
  launch.args = {L"hang"};
  launch.workingDir = folder;
  return launch;
}

// Two stand-in processes, one named like the launcher: a wildcard command run by the system's
// command interpreter in the system folder ends only the launcher's.
TEST(TaskkillDouble, EndsOnlyMatchingProcessesAndRecords) {
  std::string error;
  ASSERT_TRUE(PlaceInSystemFolder(L"taskkill.exe", &error)) << error;
  wchar_t systemFolder[MAX_PATH] = {0};
  ASSERT_GT(GetSystemDirectoryW(systemFolder, MAX_PATH), 0u);
  std::wstring folder = TempFolder();
  std::wstring record = folder + L"\\taskkill.txt";
  ASSERT_TRUE(CopyFileW(ProgramBesideSelf(L"boxdemo.exe").c_str(),
                        (folder + L"\\Halvane_stub.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(ProgramBesideSelf(L"boxdemo.exe").c_str(),
                        (folder + L"\\Bystander.exe").c_str(), FALSE));

  ChildProcess launcher;
  ChildProcess bystander;
  ASSERT_TRUE(launcher.Start(Hanging(folder, L"Halvane_stub.exe"), &error)) << error;
  ASSERT_TRUE(bystander.Start(Hanging(folder, L"Bystander.exe"), &error)) << error;

  ChildProcess command;
  LaunchSpec run;
  run.program = std::wstring(systemFolder) + L"\\cmd.exe";
  run.args = {L"/c", L"taskkill", L"/F", L"/IM", L"Halvane*"};
  run.workingDir = systemFolder;
  run.env = {{L"TASKKILL_DOUBLE_RECORD", record}};
  ASSERT_TRUE(command.Start(run, &error)) << error;
  ASSERT_EQ(std::optional<DWORD>(0), command.WaitExit(60000));

  EXPECT_TRUE(launcher.WaitExit(10000).has_value());
  EXPECT_FALSE(bystander.WaitExit(500).has_value());

  std::string text = ReadSharedFile(record);
  EXPECT_NE(std::string::npos, text.find("args=/F /IM Halvane*")) << text;
  EXPECT_NE(std::string::npos, text.find("killed=Halvane_stub.exe:")) << text;

  // Nothing left to match: the real tool's "not found" code, and still a record line.
  ChildProcess again;
  ASSERT_TRUE(again.Start(run, &error)) << error;
  EXPECT_EQ(std::optional<DWORD>(128), again.WaitExit(60000));
  text = ReadSharedFile(record);
  EXPECT_NE(std::string::npos, text.find("killed=\n")) << text;

  bystander.Kill();
  for (const wchar_t* name : {L"Halvane_stub.exe", L"Bystander.exe", L"taskkill.txt"})
    DeleteFileW((folder + L"\\" + name).c_str());
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
