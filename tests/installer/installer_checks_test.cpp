// Install.exe's system checks in this 32-bit prefix, where the 64-bit check refuses: the box,
// exit code 1, and the parent ended only when it is the setup package. A Vista version setting
// for the program's own name brings the version box first.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "box_watcher.h"
#include "installer_driver.h"
#include "sibling_program.h"

namespace {

TEST(InstallerChecks, RefusalShowsWhyAndEndsOnlyTheSetupPackage) {
  struct Case {
    const char* name;
    const wchar_t* parentImage;
    bool vista;
    const char* box;
    DWORD parentExit;  // 0: ended by the installer; 1: it saw the installer's own exit code
  } const cases[] = {
      {"not 64-bit, started by the setup package", L"QuelinNorvex_setup_3.0.exe", false,
       u8"请在64位系统上使用本程序!!", 0},
      {"not 64-bit, started by another program", L"launcher_shell.exe", false, u8"请在64位系统上使用本程序!!", 1},
      {"older than Windows 7 SP1", L"quelinnorvex_SETUP.exe", true,
       u8"您的系统版本太低，安装包仅支持windows7 sp1以上版本!!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring programName = L"Install_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    InstallerFolder folder(L"Install.exe", programName.c_str());
    VersionSetting version(programName, c.vista ? L"vista" : L"win7");
    std::wstring parent = folder.InstallerDir() + L"\\" + c.parentImage;
    ASSERT_TRUE(CopyFileW(ProgramBesideSelf(L"setup_package_double.exe").c_str(), parent.c_str(), FALSE));

    ChildProcess package;
    std::string error;
    LaunchSpec launch = folder.Launch();
    launch.args = {folder.Program()};
    launch.program = parent;
    ASSERT_TRUE(package.Start(launch, &error)) << error;
    BoxWatchOptions options;
    options.answers = {0};  // held open until the installer's process is in hand
    BoxWatcher watcher(package.Pid(), options);
    ASSERT_TRUE(watcher.WaitForBoxes(1, kStartMs));
    BoxRecord box = watcher.Boxes()[0];
    EXPECT_EQ(box.TextUtf8(), c.box);
    EXPECT_EQ(box.CaptionUtf8(), u8"安装错误");
    HANDLE installer = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, box.pid);
    ASSERT_NE(installer, nullptr);
    PostMessageW(box.hwnd, WM_COMMAND, IDOK, 0);

    ASSERT_EQ(WaitForSingleObject(installer, 30000), WAIT_OBJECT_0);
    DWORD installerExit = 0;
    GetExitCodeProcess(installer, &installerExit);
    CloseHandle(installer);
    EXPECT_EQ(installerExit, 1u);
    EXPECT_EQ(package.WaitExit(30000), std::optional<DWORD>(c.parentExit));
    Sleep(300);
    EXPECT_EQ(watcher.Boxes().size(), 1u) << "one refusal, then nothing";
  }
}

}  // namespace
