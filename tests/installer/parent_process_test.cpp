// Which parent the installer may end, and the version comparison of its system check.
#include <gtest/gtest.h>

#include <windows.h>

#include "parent_process.h"
#include "process_runner.h"
#include "scratch_tree.h"
#include "sibling_program.h"
#include "system_checks.h"

namespace {

// Checks which process the installer may end and its version check, by running copies of a sibling
// test program as children of this test and comparing each result against a table of expected
// answers. IsSetupPackageParent is given a pid together with the creation time of the process that
// would be its child. GetParentProcessId and KillProcessById are tried on a live child and on an
// id that names no process. IsWindowsVersionOrGreater is checked against the running system's own
// version and its neighbours. Now, CreatedAt and InFolder only build these inputs.
FILETIME Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

FILETIME CreatedAt(HANDLE process) {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(process, &created, &exited, &kernel, &user);
  return created;
}

// Every child starts in the scratch folder, so any relative file it writes lands there.
LaunchSpec InFolder(const std::wstring& program, const std::vector<std::wstring>& args,
                    const std::wstring& folder) {
  LaunchSpec launch;
  launch.program = program;
  launch.args = args;
  launch.workingDir = folder;
  return launch;
}

TEST(ParentProcess, OnlyAnOlderSetupPackageIsEnded) {
  ScratchFolder folder;
  std::wstring package = folder / L"QUELINNORVEX_SETUP_2.1.exe";
  std::wstring other = folder / L"explorer_stand_in.exe";
  ASSERT_TRUE(CopyFileW(ProgramBesideSelf(L"boxdemo.exe").c_str(), package.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(ProgramBesideSelf(L"boxdemo.exe").c_str(), other.c_str(), FALSE));
  std::string error;
  ChildProcess packageProcess, otherProcess, ended;
  ASSERT_TRUE(packageProcess.Start(InFolder(package, {L"hang"}, folder.Path()), &error)) << error;
  ASSERT_TRUE(otherProcess.Start(InFolder(other, {L"hang"}, folder.Path()), &error)) << error;
  ASSERT_TRUE(ended.Start(InFolder(package, {L"exit", L"0"}, folder.Path()), &error)) << error;
  ASSERT_TRUE(ended.WaitExit(30000).has_value());
  // Waiting first puts later after the creation times of all three children, even on a coarse
  // clock, so the package counts as older than the child.
  Sleep(50);
  FILETIME later = Now();
  // This test process was created before the package, so passing its time says the child is older
  // than the parent, as when a pid has been reused.
  FILETIME beforePackage = CreatedAt(GetCurrentProcess());  // this test began before it

  struct Case {
    const char* name;
    DWORD pid;
    FILETIME childCreated;
    bool ends;
  } const cases[] = {
      {"the setup package, older than the installer", packageProcess.Pid(), later, true},
      {"the same image, younger: a reused id", packageProcess.Pid(), beforePackage, false},
      {"another program", otherProcess.Pid(), later, false},
      {"a process that has ended", ended.Pid(), later, false},
      {"no parent found", static_cast<DWORD>(-1), later, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSetupPackageParent(c.pid, c.childCreated), c.ends) << c.name;
  }

  EXPECT_EQ(GetParentProcessId(packageProcess.Pid()), GetCurrentProcessId());
  // 0xFFFFFFF0 is taken here as an id no process has; the lookup is expected to report -1.
  EXPECT_EQ(GetParentProcessId(0xFFFFFFF0u), static_cast<DWORD>(-1));
  EXPECT_TRUE(KillProcessById(packageProcess.Pid()));
  // KillProcessById is expected to end the process with exit code 0.
  EXPECT_EQ(packageProcess.WaitExit(10000), std::optional<DWORD>(0)) << "ended with exit code 0";
  EXPECT_FALSE(KillProcessById(0xFFFFFFF0u));
}

TEST(SystemChecks, VersionsCompareMajorThenMinorThenServicePack) {
  OSVERSIONINFOEXW running = {};
  running.dwOSVersionInfoSize = sizeof running;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&running)));
  WORD major = static_cast<WORD>(running.dwMajorVersion);
  WORD minor = static_cast<WORD>(running.dwMinorVersion);
  WORD pack = running.wServicePackMajor;
  // The last case asks for one minor version lower with pack 9: on 6.1 it asks 6.0 SP9 and passes;
  // on 10.0 SP0 it asks 10.0 SP9 and fails.
  struct Case {
    WORD major, minor, pack;
    BOOL passes;
  } const cases[] = {
      {major, minor, pack, TRUE},
      {major, minor, static_cast<WORD>(pack + 1), FALSE},
      {major, static_cast<WORD>(minor + 1), 0, FALSE},
      {static_cast<WORD>(major + 1), 0, 0, FALSE},
      {static_cast<WORD>(major - 1), 9, 9, TRUE},  // an older major passes whatever follows
      {major, static_cast<WORD>(minor > 0 ? minor - 1 : 0), 9, minor > 0 ? TRUE : FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWindowsVersionOrGreater(c.major, c.minor, c.pack), c.passes)
        << c.major << "." << c.minor << " SP" << c.pack << " on " << major << "." << minor << " SP" << pack;
  }
}

}  // namespace
