// Install.exe leaves nothing of its skin in the session's atom table, whichever way it ends:
// the atom table belongs to the window station and outlives every program, and most of the
// installer's ends exit without destroying its windows. This runs in a WoW64 prefix of its
// own (the installer's window needs a 64-bit system), whose atom table this program shares.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "installer_driver.h"

namespace {

typedef std::map<std::wstring, std::string> Tree;

// Every control name of the shipped "DlgMain.xml".
const wchar_t* const kSkinNames[] = {
    L"title",   L"closebtn1", L"stepTabLayout", L"choosePage",   L"Install",      L"InstTip",
    L"InstPath", L"browse",   L"BtnOneClick",   L"progressPage", L"textProgress", L"install",
};

// The texts under which a control name could stand in the atom table: as it is, and as the
// hexadecimal digits of its UTF-16 code units (atoms ignore case, control names do not).
std::vector<std::wstring> AtomTexts() {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::vector<std::wstring> texts;
  for (const wchar_t* name : kSkinNames) {
    std::wstring digits;
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
      for (int shift = 12; shift >= 0; shift -= 4) digits.push_back(kDigits[(*c >> shift) & 0xF]);
    }
    texts.push_back(name);
    texts.push_back(digits);
  }
  return texts;
}

std::string AtomsLeft() {
  std::string left;
  for (const std::wstring& text : AtomTexts()) {
    if (GlobalFindAtomW(text.c_str()) != 0) left += ToUtf8(text) + " ";
  }
  return left;
}

// The ways Install.exe ends, each driven as a user (or the system) brings it about.
enum Action {
  NOTHING,            // it ends by itself before its window shows
  INSTALL,            // the folder field gets a target, then the one-click button
  CLOSE_BUTTON,       // the close button, Yes to its question
  CLOSE_FROM_OUTSIDE  // WM_CLOSE from another program, Yes to any question
};

struct Way {
  const char* name;
  const wchar_t* program;  // beside the test, started as `image`
  const wchar_t* image;
  std::vector<std::wstring> args;
  Tree payload;
  Tree existingTarget;  // in the target folder before the run
  bool oldWindows;      // a Vista version setting for `image`
  bool skinWithoutBar;  // the layout lacks the progress bar
  Action action;
  DWORD exitCode;
  std::vector<const char*> boxes;  // texts in order; not checked for a close from outside
};

Tree Payload() {
  return {{L"a.txt", "first file"},
          {L"sub", kFolderMark},
          {L"sub\\b.txt", PatternBytes(4096, 2)},
          {L"sub\\nested", kFolderMark},
          {L"sub\\nested\\deep.bin", PatternBytes(7000, 3)}};
}

void RunOnce(const Way& way) {
  InstallerFolder folder(way.program, way.image);
  ASSERT_TRUE(WriteTree(folder.Payload(), way.payload));
  ScratchFolder targets;
  if (!way.existingTarget.empty()) {
    ASSERT_TRUE(WriteTree(targets / L"QuelinYun", way.existingTarget));
  }
  if (way.skinWithoutBar) {
    std::wstring layoutFile = folder.InstallerDir() + L"\\skin\\DlgMain.xml";
    std::string layout = ReadSharedFile(layoutFile);
    size_t at = layout.find("<Progress name=\"install\"");
    ASSERT_NE(at, std::string::npos);
    layout.erase(at, layout.find("/>", at) + 2 - at);
    ASSERT_TRUE(WriteBytes(layoutFile, layout));
  }
  std::unique_ptr<VersionSetting> version;
  if (way.oldWindows) version.reset(new VersionSetting(way.image, L"vista"));

  ChildProcess installer;
  std::string error;
  ASSERT_TRUE(installer.Start(folder.Launch(way.args), &error)) << error;
  BoxWatchOptions options;
  options.answers = {IDYES};  // the close question's Yes; every other box has OK only
  if (way.action != CLOSE_BUTTON && way.action != CLOSE_FROM_OUTSIDE) options.answers.clear();
  BoxWatcher watcher(installer.Pid(), options);
  if (way.action != NOTHING) {
    HWND window = FindInstallerWindow(installer.Pid(), kStartMs);
    ASSERT_NE(window, nullptr) << "no window";
    switch (way.action) {
      case INSTALL:
        ASSERT_TRUE(SetFieldText(FindNamedControl(window, L"InstPath"), targets.Path()));
        Click(FindNamedControl(window, L"BtnOneClick"));
        break;
      case CLOSE_BUTTON:
        Click(FindNamedControl(window, L"closebtn1"));
        break;
      case CLOSE_FROM_OUTSIDE:
        PostMessageW(window, WM_CLOSE, 0, 0);
        break;
      case NOTHING:
        break;
    }
  }
  ASSERT_EQ(installer.WaitExit(120000), std::optional<DWORD>(way.exitCode));
  if (way.action == CLOSE_FROM_OUTSIDE) return;
  std::vector<BoxRecord> boxes = watcher.Boxes();
  std::string seen;
  for (const BoxRecord& box : boxes) seen += box.TextUtf8() + " | ";
  ASSERT_EQ(boxes.size(), way.boxes.size()) << seen;
  for (size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].TextUtf8(), way.boxes[i]);
}

TEST(InstallerAtoms, NoneLeftAfterFiftyRunsEndedEveryWay) {
  const char* const kFailed = u8"╮(╯▽╰)╭哎呀！吓de我都安装出错了\n换个姿势试试看？";
  const Way ways[] = {
      {"finished install", L"Install.exe", L"Install.exe", {}, Payload(), {}, false, false, INSTALL, 0, {}},
      {"failed install: empty payload", L"Install.exe", L"Install.exe", {}, {}, {}, false, false, INSTALL, 1,
       {u8"[2]复制文件错误！", kFailed}},
      {"the fallback copy completes it", L"install_seamed.exe", L"install_seamed.exe",
       {L"--refuse-folder", L"nested"}, Payload(), {}, false, false, INSTALL, 0,
       {"[Installer] CreateDir err:[5]."}},
      {"the fallback copy fails", L"install_seamed.exe", L"install_seamed.exe", {L"--refuse-folder", L"sub"},
       Payload(), {{L"sub", "a file where a folder must go"}}, false, false, INSTALL, 1,
       {"[Installer] CreateDir err:[5].", u8"文件复制失败，请重新安装"}},
      {"the close button's Yes", L"Install.exe", L"Install.exe", {}, Payload(), {}, false, false, CLOSE_BUTTON,
       0, {u8"退出将导致安装失败，点击否继续安装。"}},
      {"closed from outside", L"Install.exe", L"Install.exe", {}, Payload(), {}, false, false,
       CLOSE_FROM_OUTSIDE, 0, {}},
      {"a skin without a control", L"Install.exe", L"Install.exe", {}, Payload(), {}, false, true, NOTHING, 1,
       {u8"安装界面文件不完整，请重新下载安装包！"}},
      {"refused system", L"Install.exe", L"Install_refused.exe", {}, Payload(), {}, true, false, NOTHING, 1,
       {u8"您的系统版本太低，安装包仅支持windows7 sp1以上版本!!"}},
  };
  const size_t kRuns = 50;
  const size_t kWays = sizeof ways / sizeof ways[0];
  ASSERT_EQ(AtomsLeft(), "") << "before the first run";

  std::vector<double> seconds(kWays, 0.0);
  auto start = std::chrono::steady_clock::now();
  for (size_t run = 0; run < kRuns; ++run) {
    const Way& way = ways[run % kWays];
    SCOPED_TRACE("run " + std::to_string(run + 1) + ": " + way.name);
    auto begun = std::chrono::steady_clock::now();
    RunOnce(way);
    seconds[run % kWays] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(AtomsLeft(), "");
  }
  double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%zu runs in %.1f s\n", kRuns, total);
  for (size_t i = 0; i < kWays; ++i) printf("  %-32s %.1f s in all\n", ways[i].name, seconds[i]);
}

}  // namespace
