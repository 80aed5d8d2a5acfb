// Install.exe on a 64-bit system (this runs in a WoW64 prefix of its own), driven from outside
// through its named controls: the accepted start, the Direct3D 9 warning, the wizard end to
// end, the folders it takes and refuses, closing during the copy, the end of the install as
// the worker's state decides it, and the programs its commands run.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "installer_driver.h"
#include "sibling_program.h"
#include "recording_taskkill.h"

namespace {

typedef std::map<std::wstring, std::string> Tree;

const wchar_t kFinished[] = L"安装完成！";

Tree SmallPayload() {
  return {
      {L"a.txt", "first file"},
      {L"empty.dat", ""},
      {L".hidden", "a dot-file is payload too"},
      {L"big.bin", PatternBytes(2 * 1024 * 1024 + 5, 1)},
      {L"sub", kFolderMark},
      {L"sub\\b.txt", PatternBytes(4096, 2)},
      {L"sub\\nested", kFolderMark},
      {L"sub\\nested\\deep.bin", PatternBytes(70000, 3)},
      {L"emptyfolder", kFolderMark},
  };
}

// Enough entries that the percentage is seen rising.
Tree ManyFiles(int count, size_t size) {
  Tree tree;
  for (int i = 0; i < count; ++i) {
    std::wstring folder = L"d" + std::to_wstring(i / 100);
    tree[folder] = kFolderMark;
    tree[folder + L"\\f" + std::to_wstring(i) + L".bin"] = PatternBytes(size, static_cast<unsigned>(i));
  }
  return tree;
}

// Every file that arrived is whole: a copy cut short leaves files out, never a cut file.
std::string CutFiles(const Tree& payload, const Tree& arrived) {
  std::string cut;
  for (const auto& entry : arrived) {
    auto source = payload.find(entry.first);
    if (source != payload.end() && source->second != kFolderMark && source->second != entry.second) {
      cut += ToUtf8(entry.first) + " ";
    }
  }
  return cut;
}

size_t Lines(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool Finished(const std::vector<std::wstring>& texts) { return Contains(texts, kFinished); }

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

// An edit control's text, asked of the program (the system holds no copy of it).
std::wstring FieldText(HWND field) {
  wchar_t text[512] = {0};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(field, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                           &copied)) {
    return L"<no answer>";
  }
  return std::wstring(text, copied);
}

// The percentages after the layout's first text (0) and the placeholder that shows while
// nothing has been counted (20, 40, 60, 80, then 99 until the count has found something).
std::vector<int> CountedPercentages(const std::vector<std::wstring>& texts) {
  std::vector<int> percents = Percentages(texts);
  size_t first = !percents.empty() && percents[0] == 0 ? 1 : 0;
  for (int placeholder = 20; first < percents.size() && percents[first] == placeholder; ++first) {
    placeholder = placeholder + 20 > 99 ? 99 : placeholder + 20;
  }
  return std::vector<int>(percents.begin() + static_cast<std::ptrdiff_t>(first), percents.end());
}

// One run of the installer: its process, its boxes and its window.
struct InstallerRun {
  InstallerFolder folder;
  ChildProcess installer;
  std::unique_ptr<BoxWatcher> watcher;
  HWND window = nullptr;

  // Started from its own folder unless set.
  std::wstring workingDir;

  explicit InstallerRun(const wchar_t* program = L"Install.exe") : folder(program) {}

  void Start(const std::vector<std::wstring>& args, std::vector<int> answers,
             const std::vector<std::pair<std::wstring, std::wstring>>& env = {}) {
    LaunchSpec launch = folder.Launch(args);
    launch.env.insert(launch.env.end(), env.begin(), env.end());
    if (!workingDir.empty()) launch.workingDir = workingDir;
    std::string error;
    ASSERT_TRUE(installer.Start(launch, &error)) << error;
    BoxWatchOptions options;
    options.answers = answers;
    watcher.reset(new BoxWatcher(installer.Pid(), options));
    window = FindInstallerWindow(installer.Pid(), kStartMs);
    ASSERT_NE(window, nullptr) << "no window";
  }

  HWND Control(const wchar_t* name) const { return FindNamedControl(window, name); }
  std::vector<BoxRecord> Boxes() const { return watcher->Boxes(); }
};

TEST(InstallerWindow, AcceptsA64BitSystemEndsTheSplashAndClosesWithYes) {
  InstallerRun run;
  ChildProcess splash, setupPackage;
  // The real splash, shown before the installer starts, as the setup package leaves it.
  ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\splash", L"Brimlo.exe", &splash, L"Brimlo.exe", {}));
  ASSERT_NE(FindShownWindow(splash.Pid(), kStartMs), nullptr) << "the splash shows";
  ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\package", L"QuelinNorvex_setup_9.exe", &setupPackage));
  run.Start({}, {IDYES});

  EXPECT_EQ(HeldText(run.window), L"Norvex安装");
  RECT frame, work;
  GetWindowRect(run.window, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(frame.right - frame.left, 900);
  EXPECT_EQ(frame.bottom - frame.top, 600);
  EXPECT_LE(abs((frame.left + frame.right) - (work.left + work.right)), 2) << "centred";
  EXPECT_LE(abs((frame.top + frame.bottom) - (work.top + work.bottom)), 2) << "centred";
  EXPECT_TRUE(IsTopmost(run.window));
  EXPECT_TRUE(IsShown(run.Control(L"BtnOneClick")));
  EXPECT_FALSE(IsShown(run.Control(L"textProgress")));
  EXPECT_TRUE(run.Boxes().empty());

  EXPECT_TRUE(splash.WaitExit(30000).has_value()) << "the splash is ended as the window is built";
  std::string record = run.folder.WaitForRecord("killed=Brimlo.exe:", 1, 30000);
  EXPECT_EQ(Lines(record, "args=/F /IM Brimlo.exe killed=Brimlo.exe:"), 1u) << record;

  Click(run.Control(L"closebtn1"));
  EXPECT_EQ(run.installer.WaitExit(30000), std::optional<DWORD>(0));
  std::vector<BoxRecord> boxes = run.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].TextUtf8(), u8"退出将导致安装失败，点击否继续安装。");
  EXPECT_EQ(boxes[0].CaptionUtf8(), u8"警告：");
  EXPECT_EQ(boxes[0].owner, run.window);
  EXPECT_TRUE(setupPackage.WaitExit(30000).has_value());
  record = run.folder.WaitForRecord("killed=QuelinNorvex_setup_9.exe:", 1, 30000);
  EXPECT_EQ(Lines(record, "args=/F /IM QuelinNorvex_setup* killed=QuelinNorvex_setup_9.exe:"), 1u) << record;
}

// Wine's per-program setting that disables a library, for the life of the object.
class DisabledLibrary {
 public:
  DisabledLibrary(const wchar_t* program, const wchar_t* library)
      : m_key(std::wstring(L"Software\\Wine\\AppDefaults\\") + program + L"\\DllOverrides"), m_library(library) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(key, library, 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
      RegCloseKey(key);
    }
  }
  ~DisabledLibrary() { RegDeleteKeyValueW(HKEY_CURRENT_USER, m_key.c_str(), m_library.c_str()); }

 private:
  std::wstring m_key;
  std::wstring m_library;
};

TEST(InstallerWindow, Direct3D9MissingWarnsOnceAndTheWindowStillShows) {
  DisabledLibrary noDirect3D(L"Install.exe", L"d3d9");
  InstallerRun run;
  run.Start({}, {});
  std::vector<BoxRecord> boxes = run.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].TextUtf8(), u8"加载 d3d9.dll 失败，一些特效可能无法显示！");
  EXPECT_EQ(boxes[0].CaptionUtf8(), u8"信息提示");
  EXPECT_EQ(boxes[0].answered, IDOK);
  EXPECT_TRUE(IsShown(run.Control(L"BtnOneClick")));
}

TEST(InstallerWindow, WizardEndToEnd) {
  struct Case {
    const char* name;
    Tree payload;
    bool trailingBackslash;
    bool doubleClick;
    // A launcher stand-in runs from the target folder, and the payload brings a new one: a
    // running program cannot be overwritten, so the copy must wait until it has been ended.
    bool launcherRunning;
  } const cases[] = {
      {"folder with a trailing backslash, double click", ManyFiles(1500, 16384), true, true, false},
      {"folder without a trailing backslash, one click, launcher running", SmallPayload(), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRun run;
    Tree payload = c.payload;
    if (c.launcherRunning) payload[L"Halvane.exe"] = ReadSharedFile(ProgramBesideSelf(L"taskkill.exe"));
    ASSERT_TRUE(WriteTree(run.folder.Payload(), payload));
    ScratchFolder targets;
    std::wstring chosen = targets / L"Program Files\\Norvex";
    std::wstring target = chosen + L"\\QuelinYun";
    ChildProcess launcher;
    if (c.launcherRunning) {
      ASSERT_TRUE(run.folder.StartStandIn(target, L"Halvane.exe", &launcher));
    }
    run.Start({}, {});
    HWND field = run.Control(L"InstPath");
    HWND install = run.Control(L"BtnOneClick");
    ASSERT_TRUE(field != nullptr && install != nullptr);

    ASSERT_TRUE(SetFieldText(field, c.trailingBackslash ? chosen + L"\\" : chosen));
    TextRecorder texts(run.Control(L"textProgress"));
    if (c.doubleClick) {
      DoubleClick(install);
    } else {
      Click(install);
    }
    if (c.payload.size() > 1000) {
      // Mid-way through the copy, a picture of the progress page.
      ASSERT_TRUE(texts.WaitFor(
          [](const std::vector<std::wstring>& seen) {
            std::vector<int> percents = CountedPercentages(seen);
            return !percents.empty() && percents.back() >= 10 && percents.back() <= 80;
          },
          60000));
      EXPECT_TRUE(IsShown(run.Control(L"install")));
      EXPECT_FALSE(IsShown(install));
      RECT bar, frame;
      GetWindowRect(run.Control(L"install"), &bar);
      GetWindowRect(run.window, &frame);
      // The bar paints its new position when its own paint comes, which may be after the text.
      COLORREF fill = 0;
      for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(50)) {
        Screenshot shot = CaptureWindow(run.window);
        shot.SaveBmp(PictureFolder() + L"\\installer_progress_page.bmp");
        fill = shot.At(bar.left - frame.left + 4, (bar.top + bar.bottom) / 2 - frame.top);
        if (fill == GetSysColor(COLOR_HIGHLIGHT)) break;
      }
      EXPECT_EQ(fill, GetSysColor(COLOR_HIGHLIGHT)) << "the bar has started to fill";
    }
    ASSERT_TRUE(texts.WaitFor(Finished, 120000, run.installer.Handle())) << "never finished";
    EXPECT_EQ(run.installer.WaitExit(30000), std::optional<DWORD>(0));

    std::vector<std::wstring> seen = texts.Texts();
    std::vector<int> percents = CountedPercentages(seen);
    std::string shown;
    for (int percent : Percentages(seen)) shown += std::to_string(percent) + " ";
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown;
    if (c.payload.size() > 1000) {
      EXPECT_GE(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }), 2)
          << "the percentage is seen rising";
    }
    EXPECT_EQ(seen.back(), kFinished);
    EXPECT_EQ(TreeDifferences(payload, ReadTree(target)), "");
    EXPECT_FALSE(FolderExists(target + L"\\QuelinYun")) << "one worker, one target";
    EXPECT_EQ(IniValue(run.folder.ConfigFile(), L"config", L"root"), target);
    EXPECT_FALSE(FileExists(run.folder.CopyLog())) << "no fallback copy";
    // One command for the accepted click; the second click of the double click starts nothing.
    std::string record = run.folder.WaitForRecord("args=/F /IM Halvane*", 1, 30000);
    EXPECT_EQ(Lines(record, "args=/F /IM Halvane*"), 1u) << record;
    if (c.launcherRunning) {
      EXPECT_EQ(Lines(record, "killed=Halvane.exe:"), 1u) << record;
      EXPECT_TRUE(launcher.WaitExit(0).has_value());
    }
    EXPECT_TRUE(run.Boxes().empty());
  }
}

// A network share as Wine serves one: \\\\server\\share is the prefix's folder
// dosdevices\\unc\\server\\share, reached here through the Unix side (Z:). Made for the test and
// removed with it.
class WineShare {
 public:
  WineShare() {
    wchar_t prefix[MAX_PATH] = {0};
    DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || prefix[0] != L'/') return;
    std::wstring share = L"share" + std::to_wstring(GetCurrentProcessId());
    std::wstring local = L"Z:" + std::wstring(prefix) + L"/dosdevices/unc/installhost/" + share;
    std::replace(local.begin(), local.end(), L'/', L'\\');
    if (!MakeFolders(local)) return;
    m_local = local;
    m_unc = L"\\\\installhost\\" + share;
  }
  ~WineShare() {
    if (!m_local.empty()) RemoveTree(m_local);
  }
  // Empty when the share could not be made.
  const std::wstring& Unc() const { return m_unc; }

 private:
  std::wstring m_local;
  std::wstring m_unc;
};

std::wstring Slashed(std::wstring folder) {
  std::replace(folder.begin(), folder.end(), L'\\', L'/');
  return folder;
}

// The install takes a full path (a drive letter with a backslash, or a network share) without
// a "%", read without the blanks around it and with / as \. A refused folder gets its box and
// nothing more: no launcher is ended, no worker starts, nothing is made or copied, and the
// folder page stays for another try.
TEST(InstallerWindow, ChosenFolderTable) {
  Tree payload = {{L"a.txt", "first file"}, {L"sub", kFolderMark}, {L"sub\\b.txt", PatternBytes(4096, 2)}};
  ScratchFolder targets;
  {
    SCOPED_TRACE("refused");
    struct Refusal {
      std::wstring folder;
      const char* box;
    } const refusals[] = {
        {L"", u8"路径不能为空！"},
        {L"   ", u8"路径不能为空！"},
        {L"Norvex", u8"安装路径不完整，请选择完整的路径！"},
        {targets / L"50%off", u8"安装路径不能包含%字符，请选择其他路径！"},
        {L"C:\\" + std::wstring(250, L'x'), u8"安装路径过长，请选择较短的路径！"},
    };
    InstallerRun run;
    ASSERT_TRUE(WriteTree(run.folder.Payload(), payload));
    ChildProcess launcher;
    ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\launcher", L"Halvane.exe", &launcher));
    run.Start({}, {});
    HWND field = run.Control(L"InstPath");
    HWND install = run.Control(L"BtnOneClick");
    ASSERT_TRUE(field != nullptr && install != nullptr);
    for (size_t i = 0; i < sizeof refusals / sizeof refusals[0]; ++i) {
      SCOPED_TRACE(ToUtf8(refusals[i].folder));
      ASSERT_TRUE(SetFieldText(field, refusals[i].folder));
      Click(install);
      ASSERT_TRUE(run.watcher->WaitForBoxes(i + 1, 30000));
      BoxRecord box = run.Boxes()[i];
      EXPECT_EQ(box.TextUtf8(), refusals[i].box);
      EXPECT_EQ(box.CaptionUtf8(), "warning");
      EXPECT_TRUE(box.topmost) << "over the topmost window";
      Sleep(200);
      EXPECT_TRUE(IsShown(install)) << "the folder page stays";
      EXPECT_TRUE(IsWindowEnabled(field));
    }
    Sleep(1000);  // what a worker or a command would do, it has begun by now
    EXPECT_EQ(run.Boxes().size(), sizeof refusals / sizeof refusals[0]);
    EXPECT_EQ(Lines(run.folder.TaskkillText(), "Halvane"), 0u) << run.folder.TaskkillText();
    EXPECT_FALSE(launcher.WaitExit(0).has_value()) << "the launcher was ended";
    EXPECT_FALSE(FolderExists(run.folder.InstallerDir() + L"\\Norvex")) << "made in the current folder";
    EXPECT_TRUE(ReadTree(targets.Path()).empty()) << "something was made for a refused folder";
  }
  WineShare share;
  ASSERT_FALSE(share.Unc().empty()) << "no network share";
  struct Accepted {
    const char* name;
    std::wstring folder;
    std::wstring target;
  } const accepted[] = {
      {"drive root", L"C:\\", L"C:\\QuelinYun"},
      {"network share", share.Unc() + L"\\Norvex", share.Unc() + L"\\Norvex\\QuelinYun"},
      {"folder", targets / L"Norvex", targets / L"Norvex\\QuelinYun"},
      {"blanks around it", L"  " + (targets / L"Blanks") + L" ", targets / L"Blanks\\QuelinYun"},
      {"forward slashes", Slashed(targets / L"Slashed"), targets / L"Slashed\\QuelinYun"},
  };
  for (const Accepted& a : accepted) {
    SCOPED_TRACE(a.name);
    RemoveTree(a.target);
    InstallerRun run;
    ASSERT_TRUE(WriteTree(run.folder.Payload(), payload));
    run.Start({}, {});
    ASSERT_TRUE(SetFieldText(run.Control(L"InstPath"), a.folder));
    Click(run.Control(L"BtnOneClick"));
    EXPECT_EQ(run.installer.WaitExit(120000), std::optional<DWORD>(0));
    EXPECT_EQ(TreeDifferences(payload, ReadTree(a.target)), "");
    EXPECT_EQ(IniValue(run.folder.ConfigFile(), L"config", L"root"), a.target);
    std::vector<BoxRecord> boxes = run.Boxes();
    EXPECT_TRUE(boxes.empty()) << "refused: " << boxes[0].TextUtf8();
    std::string record = run.folder.WaitForRecord("args=/F /IM Halvane*", 1, 30000);
    EXPECT_EQ(Lines(record, "args=/F /IM Halvane*"), 1u) << record;
    RemoveTree(a.target);
  }
}

// The folder browser opens at the folder last chosen in it, not at the one typed in the field
// (none has been chosen here, so it opens where the dialog itself starts); cancelled, it leaves
// the field as it was, and the install goes where the field says.
TEST(InstallerWindow, CancelledFolderBrowserLeavesTheFolder) {
  InstallerRun run;
  Tree payload = {{L"a.txt", "first file"}};
  ASSERT_TRUE(WriteTree(run.folder.Payload(), payload));
  ScratchFolder targets;
  std::wstring chosen = targets / L"Chosen";
  run.Start({}, {IDCANCEL});
  HWND field = run.Control(L"InstPath");
  ASSERT_TRUE(SetFieldText(field, chosen));
  Click(run.Control(L"browse"));
  ASSERT_TRUE(run.watcher->WaitForBoxes(1, 30000)) << "no folder browser";
  BoxRecord browser = run.Boxes()[0];
  EXPECT_EQ(browser.owner, run.window);
  EXPECT_NE(browser.text.find(L"请选择路径"), std::wstring::npos) << browser.TextUtf8();
  EXPECT_EQ(browser.answered, IDCANCEL);
  ASSERT_TRUE(WaitUntilGone(browser.hwnd, 10000));
  EXPECT_EQ(FieldText(field), chosen);
  Click(run.Control(L"BtnOneClick"));
  EXPECT_EQ(run.installer.WaitExit(120000), std::optional<DWORD>(0));
  EXPECT_EQ(TreeDifferences(payload, ReadTree(chosen + L"\\QuelinYun")), "");
  EXPECT_EQ(IniValue(run.folder.ConfigFile(), L"config", L"root"), chosen + L"\\QuelinYun");
  EXPECT_EQ(run.Boxes().size(), 1u);
}

// Every way of closing the window during the copy asks first, as the close button does: No
// goes on to a complete install, Yes ends the setup package and then the installer.
TEST(InstallerWindow, EveryCloseDuringTheCopyAsks) {
  enum How { kCloseButton, kAltF4, kCloseMessage };
  struct Case {
    const char* name;
    How how;
    int answer;
  } const cases[] = {
      {"close button, No goes on", kCloseButton, IDNO},
      {"close button, Yes ends setup and installer", kCloseButton, IDYES},
      {"Alt+F4, No goes on", kAltF4, IDNO},
      {"Alt+F4, Yes as the button's Yes", kAltF4, IDYES},
      {"close message from outside, No goes on", kCloseMessage, IDNO},
      {"close message from outside, Yes as the button's Yes", kCloseMessage, IDYES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRun run(L"install_seamed.exe");
    Tree payload = ManyFiles(30, 256 * 1024);
    ASSERT_TRUE(WriteTree(run.folder.Payload(), payload));
    ScratchFolder targets;
    std::wstring target = targets / L"QuelinYun";
    ChildProcess setupPackage;
    ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\package", L"QuelinNorvex_setup.exe", &setupPackage));
    run.Start({L"--file-pause-ms", L"150"}, {c.answer});
    ASSERT_TRUE(SetFieldText(run.Control(L"InstPath"), targets.Path()));
    TextRecorder texts(run.Control(L"textProgress"));
    Click(run.Control(L"BtnOneClick"));
    ASSERT_TRUE(texts.WaitFor(
        [](const std::vector<std::wstring>& seen) {
          std::vector<int> percents = Percentages(seen);
          return !percents.empty() && percents.back() >= 10;
        },
        60000));
    switch (c.how) {
      case kCloseButton:
        Click(run.Control(L"closebtn1"));
        break;
      case kAltF4:
        ASSERT_TRUE(PressAltF4(run.window)) << "the window never came to the front";
        break;
      case kCloseMessage:
        PostMessageW(run.window, WM_CLOSE, 0, 0);
        break;
    }
    if (!run.watcher->WaitForBoxes(1, 30000)) {
      ADD_FAILURE() << "closed without the question";
      continue;
    }
    BoxRecord question = run.Boxes()[0];
    EXPECT_EQ(question.TextUtf8(), u8"退出将导致安装失败，点击否继续安装。");
    EXPECT_EQ(question.CaptionUtf8(), u8"警告：");
    EXPECT_EQ(question.owner, run.window);
    EXPECT_EQ(question.answered, c.answer);
    if (c.answer == IDNO) {
      ASSERT_TRUE(texts.WaitFor(Finished, 120000, run.installer.Handle()));
      EXPECT_EQ(run.installer.WaitExit(30000), std::optional<DWORD>(0));
      EXPECT_EQ(TreeDifferences(payload, ReadTree(target)), "");
      EXPECT_EQ(IniValue(run.folder.ConfigFile(), L"config", L"root"), target);
      EXPECT_FALSE(setupPackage.WaitExit(0).has_value());
      EXPECT_EQ(Lines(run.folder.TaskkillText(), "QuelinNorvex_setup*"), 0u);
    } else {
      EXPECT_EQ(run.installer.WaitExit(30000), std::optional<DWORD>(0));
      EXPECT_TRUE(setupPackage.WaitExit(30000).has_value());
      Tree arrived = ReadTree(target);
      EXPECT_EQ(CutFiles(payload, arrived), "");
      EXPECT_NE(TreeDifferences(payload, arrived), "") << "stopped before the end";
      EXPECT_FALSE(FileExists(run.folder.ConfigFile()));
      EXPECT_FALSE(Contains(texts.Texts(), kFinished));
      std::string record = run.folder.WaitForRecord("args=/F /IM QuelinNorvex_setup*", 1, 30000);
      EXPECT_EQ(Lines(record, "args=/F /IM QuelinNorvex_setup* killed=QuelinNorvex_setup.exe:"), 1u) << record;
    }
    EXPECT_EQ(run.Boxes().size(), 1u) << "one question";
  }
}

TEST(InstallerWindow, EndOfInstallFollowsTheWorker) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    Tree payload;
    Tree existingTarget;
    DWORD exitCode;
    std::vector<std::pair<const char*, const char*>> boxes;  // text and caption, in order
    bool finishedShown;              // "安装完成！" must be seen (false: must not)
    bool fallbackRan;
  } const cases[] = {
      {"complete", {}, SmallPayload(), {}, 0, {}, true, false},
      {"incomplete, the fallback puts it in place", {L"--refuse-folder", L"nested"}, SmallPayload(), {}, 0,
       {{"[Installer] CreateDir err:[5].", "Error"}}, false, true},
      {"incomplete, the fallback fails", {L"--refuse-folder", L"sub"}, SmallPayload(),
       {{L"sub", "a file where a folder must go"}}, 1,
       {{"[Installer] CreateDir err:[5].", "Error"}, {u8"文件复制失败，请重新安装", u8"安装错误："}}, false, true},
      {"worker slow on its last file", {L"--last-copy-pause-ms", L"4500"}, ManyFiles(120, 1024), {}, 0, {}, true,
       false},
      {"empty payload", {}, {}, {}, 1,
       {{u8"[2]复制文件错误！", u8"安装错误："},
        {u8"╮(╯▽╰)╭哎呀！吓de我都安装出错了\n换个姿势试试看？", u8"安装提醒"}},
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRun run(L"install_seamed.exe");
    ASSERT_TRUE(WriteTree(run.folder.Payload(), c.payload));
    ScratchFolder targets;
    std::wstring target = targets / L"QuelinYun";
    if (!c.existingTarget.empty()) {
      ASSERT_TRUE(WriteTree(target, c.existingTarget));
    }
    run.Start(c.args, {});
    ASSERT_TRUE(SetFieldText(run.Control(L"InstPath"), targets.Path()));
    TextRecorder texts(run.Control(L"textProgress"));
    Click(run.Control(L"BtnOneClick"));
    EXPECT_EQ(run.installer.WaitExit(120000), std::optional<DWORD>(c.exitCode));

    std::vector<BoxRecord> boxes = run.Boxes();
    EXPECT_EQ(boxes.size(), c.boxes.size());
    for (size_t i = 0; i < boxes.size() && i < c.boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].TextUtf8(), c.boxes[i].first);
      EXPECT_EQ(boxes[i].CaptionUtf8(), c.boxes[i].second) << c.boxes[i].first;
      EXPECT_TRUE(boxes[i].topmost) << "over the topmost window: " << boxes[i].TextUtf8();
    }
    std::vector<std::wstring> seen = texts.Texts();
    if (c.finishedShown) {
      EXPECT_TRUE(Contains(seen, kFinished));
    } else if (c.exitCode != 0) {
      EXPECT_FALSE(Contains(seen, kFinished));
    }
    Tree arrived = ReadTree(target);
    EXPECT_EQ(CutFiles(c.payload, arrived), "");
    if (c.exitCode == 0) {
      EXPECT_EQ(TreeDifferences(c.payload, arrived), "");
      EXPECT_EQ(IniValue(run.folder.ConfigFile(), L"config", L"root"), target);
    } else {
      EXPECT_FALSE(FileExists(run.folder.ConfigFile()));
    }
    EXPECT_EQ(FileExists(run.folder.CopyLog()), c.fallbackRan);
  }
}

// Programs named like those the installer's commands run, planted beside Install.exe and in
// the folder it is started from, as a download folder may hold them: the commands that end the
// splash, the launcher and the setup package, and the fallback copy, run the system's own, and
// no plant is ever started (each would leave a mark beside itself). xcopy is planted only where
// the fallback copy runs it.
TEST(InstallerWindow, NoProgramIsTakenFromTheDownloadOrWorkingFolder) {
  struct Case {
    const char* name;
    bool install;  // true: install, with the fallback copy; false: close with Yes
    std::vector<const wchar_t*> planted;
  } const cases[] = {
      {"install with the fallback copy: the splash, the launcher, xcopy", true,
       {L"cmd.exe", L"taskkill.exe", L"xcopy.exe"}},
      {"closed with Yes: the splash, the setup package", false, {L"cmd.exe", L"taskkill.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerRun run(L"install_seamed.exe");
    run.workingDir = run.folder.Root() + L"\\Downloads";
    std::vector<std::wstring> marks;
    for (const std::wstring& folder : {run.folder.InstallerDir(), run.workingDir}) {
      ASSERT_TRUE(MakeFolders(folder));
      for (const wchar_t* name : c.planted) {
        std::wstring plant = folder + L"\\" + name;
        ASSERT_TRUE(CopyFileW(ProgramBesideSelf(L"planted.exe").c_str(), plant.c_str(), FALSE));
        marks.push_back(plant + L".ran");
      }
    }
    Tree payload = SmallPayload();
    ASSERT_TRUE(WriteTree(run.folder.Payload(), payload));
    ScratchFolder targets;
    std::wstring target = targets / L"QuelinYun";
    ChildProcess splash, launcher, setupPackage;
    ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\splash", L"Brimlo.exe", &splash));
    ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\launcher", L"Halvane.exe", &launcher));
    ASSERT_TRUE(run.folder.StartStandIn(run.folder.Root() + L"\\package", L"QuelinNorvex_setup.exe", &setupPackage));
    if (c.install) {
      run.Start({L"--refuse-folder", L"nested"}, {});
    } else {
      run.Start({}, {IDYES});
    }
    std::string record = run.folder.WaitForRecord("killed=Brimlo.exe:", 1, 30000);
    EXPECT_EQ(Lines(record, "args=/F /IM Brimlo.exe killed=Brimlo.exe:"), 1u) << record;
    EXPECT_TRUE(splash.WaitExit(30000).has_value());

    if (c.install) {
      ASSERT_TRUE(SetFieldText(run.Control(L"InstPath"), targets.Path()));
      Click(run.Control(L"BtnOneClick"));
      EXPECT_EQ(run.installer.WaitExit(120000), std::optional<DWORD>(0));
      record = run.folder.WaitForRecord("killed=Halvane.exe:", 1, 30000);
      EXPECT_EQ(Lines(record, "args=/F /IM Halvane* killed=Halvane.exe:"), 1u) << record;
      EXPECT_TRUE(launcher.WaitExit(30000).has_value());
      EXPECT_EQ(TreeDifferences(payload, ReadTree(target)), "");
      // The skipped folder came with the system's xcopy, whose listing is in the log.
      EXPECT_NE(ReadSharedFile(run.folder.CopyLog()).find("deep.bin"), std::string::npos)
          << ReadSharedFile(run.folder.CopyLog());
      EXPECT_FALSE(setupPackage.WaitExit(0).has_value());
    } else {
      Click(run.Control(L"closebtn1"));
      EXPECT_EQ(run.installer.WaitExit(30000), std::optional<DWORD>(0));
      record = run.folder.WaitForRecord("killed=QuelinNorvex_setup.exe:", 1, 30000);
      EXPECT_EQ(Lines(record, "args=/F /IM QuelinNorvex_setup* killed=QuelinNorvex_setup.exe:"), 1u) << record;
      EXPECT_TRUE(setupPackage.WaitExit(30000).has_value());
      EXPECT_FALSE(launcher.WaitExit(0).has_value());
    }
    for (const std::wstring& mark : marks) {
      EXPECT_FALSE(FileExists(mark)) << "started: " << ToUtf8(mark) << ": " << ReadSharedFile(mark);
    }
  }
}

TEST(InstallerWindow, SkinWithoutAControlEndsWithABox) {
  InstallerFolder folder;
  std::string layout = ReadSharedFile(folder.InstallerDir() + L"\\skin\\DlgMain.xml");
  size_t at = layout.find("<Progress name=\"install\"");
  ASSERT_NE(at, std::string::npos);
  layout.erase(at, layout.find("/>", at) + 2 - at);
  ASSERT_TRUE(WriteBytes(folder.InstallerDir() + L"\\skin\\DlgMain.xml", layout));
  ChildProcess installer;
  std::string error;
  ASSERT_TRUE(installer.Start(folder.Launch(), &error)) << error;
  BoxWatcher watcher(installer.Pid());
  EXPECT_EQ(installer.WaitExit(kStartMs), std::optional<DWORD>(1));
  std::vector<BoxRecord> boxes = watcher.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].TextUtf8(), u8"安装界面文件不完整，请重新下载安装包！");
}

}  // namespace
