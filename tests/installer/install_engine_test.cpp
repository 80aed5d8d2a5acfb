// The copy engine on fixture payloads, run in this process: what arrives in the target, the
// counts, "Config.ini", the failures and their boxes, the folder checks and the fallback copy
// with the prefix's own xcopy.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "config_file.h"
#include "fallback_copy.h"
#include "folder_make.h"
#include "install_paths.h"
#include "install_progress.h"
#include "install_state.h"
#include "install_worker.h"
#include "payload_copy.h"
#include "running_programs.h"
#include "scratch_tree.h"

namespace {

// Maps each relative path to its file contents; an entry whose value is kFolderMark is a folder.
typedef std::map<std::wstring, std::string> Tree;

// Nested folders, an empty file, dot-names, a file of some megabytes.
Tree FixturePayload() {
  return {
      {L"a.txt", "first file"},
      {L"empty.dat", ""},
      {L".hidden", "a dot-file is payload too"},
      {L"big.bin", PatternBytes(3 * 1024 * 1024 + 17, 1)},
      {L"sub", kFolderMark},
      {L"sub\\b.txt", PatternBytes(4096, 2)},
      {L"sub\\.config", kFolderMark},
      {L"sub\\.config\\settings", "inside a dot-folder"},
      {L"sub\\nested", kFolderMark},
      {L"sub\\nested\\deep.bin", PatternBytes(70000, 3)},
      {L"emptyfolder", kFolderMark},
  };
}

// An installer folder S\Setup\Install\ with its payload S\Setup\QuelinYun beside it.
struct InstallerLayout {
  // scratch must stay the first member, because the paths below are built from it during
  // initialization.
  ScratchFolder scratch;
  std::wstring installerFolder = scratch / L"Setup\\Install\\";
  std::wstring payload = scratch / L"Setup\\QuelinYun";
  std::wstring configFile = scratch / L"Setup\\Install\\Config.ini";

  // Only the installer folder is made; each test writes its own payload.
  InstallerLayout() { MakeFolders(scratch / L"Setup\\Install"); }
};

// What a new installer process starts with, and the folder the user chose.
void ChooseFolder(const std::wstring& folder) {
  // The engine's counters and results are globals that persist across the tests of this one
  // process, so each install starts from these values.
  copys = files = folders = 0;
  g_installOk = 1;
  g_installCopied = 0;
  lstrcpynW(g_installPath, folder.c_str(), INSTALL_PATH_CHARS);
  RemoveOneTrailingBackslash(g_installPath);
  // For example, "D:\Dest\" is stored as "D:\Dest", and the root path gets the payload folder's
  // name appended after one backslash.
  _snwprintf(g_rootPath, INSTALL_PATH_CHARS - 1, L"%s\\QuelinYun", g_installPath);
}

// Runs `work` on a thread of its own while the watcher answers the boxes it shows.
template <typename Work>
std::vector<BoxRecord> WithBoxes(Work work, size_t expectedBoxes) {
  // The watcher exists before the worker starts, so no box of this process is missed.
  BoxWatcher watcher(GetCurrentProcessId());
  std::thread worker(work);
  // A box blocks the worker until it is answered, so waiting here (up to 20 s) for the watcher to
  // answer it is what lets join return.
  if (expectedBoxes > 0) watcher.WaitForBoxes(expectedBoxes, 20000);
  worker.join();
  Sleep(expectedBoxes > 0 ? 0 : 300);  // a box that should not be there has time to show
  return watcher.Boxes();
}

TEST(InstallPaths, ParentFolderPayloadAndConfig) {
  struct Case {
    const wchar_t* installer;
    const wchar_t* parent;
  } const cases[] = {
      {L"C:\\Setup\\Install\\", L"C:\\Setup"},
      {L"C:\\Install\\", L"C:"},
      {L"C:\\", L"C:"},
      {L"D:\\a b\\c\\Install\\", L"D:\\a b\\c"},
      {L"\\\\server\\share\\Install\\", L"\\\\server\\share"},
  };
  // The parent has no trailing backslash; a root installer "C:\" gives "C:" itself, and a share
  // keeps its two leading backslashes.
  for (const Case& c : cases) {
    EXPECT_EQ(ParentFolderOf(c.installer), c.parent) << ToUtf8(c.installer);
  }
  EXPECT_EQ(PayloadFolderOf(L"C:"), L"C:\\QuelinYun");
  // With parent "C:" the payload lies beside the installer folder, and Config.ini inside a folder
  // named "Install".
  EXPECT_EQ(ConfigFileOf(L"C:"), L"C:\\Install\\Config.ini");

  struct Trim {
    const wchar_t* chosen;
    const wchar_t* kept;
  } const trims[] = {{L"D:\\", L"D:"}, {L"D:\\a\\\\", L"D:\\a\\"}, {L"D:\\a", L"D:\\a"}, {L"", L""}};
  // Exactly one backslash goes: "D:\a\\" keeps one, and the empty string stays empty.
  for (const Trim& t : trims) {
    wchar_t path[MAX_PATH];
    // The trim edits its argument in place, so each text is first copied into a writable buffer.
    lstrcpynW(path, t.chosen, MAX_PATH);
    RemoveOneTrailingBackslash(path);
    EXPECT_EQ(std::wstring(path), t.kept) << ToUtf8(t.chosen);
  }
}

// What the window takes as a chosen folder: a path that does not depend on the installer's
// current folder or drive.
TEST(InstallPaths, FullFolderPathsAndTheTarget) {
  struct Case {
    const wchar_t* folder;
    bool full;
  } const cases[] = {
      {L"D:\\", true},
      {L"d:\\Program Files\\Norvex", true},
      {L"\\\\server\\share", true},
      {L"\\\\server\\share\\Norvex\\", true},
      {L"", false},
      {L"Norvex", false},
      {L"Norvex\\sub", false},
      {L"D:", false},               // the current folder of drive D
      {L"D:Norvex", false},         // relative to it
      {L"\\Norvex", false},         // the current drive's root
      {L"C:/Norvex", false},
      {L"1:\\Norvex", false},
      {L"\\\\server", false},
      {L"\\\\server\\", false},
      {L"\\\\\\share", false},
      {L"\\\\?\\C:\\Norvex", false},  // a raw path, not a server
      {L"\\\\.\\C:\\Norvex", false},  // a device
  };
  // Only a drive letter with a backslash, or a server with a share, counts; drive-relative,
  // drive-less, forward-slash, non-letter-drive, share-less and prefixed forms are all refused.
  for (const Case& c : cases) {
    EXPECT_EQ(IsFullFolderPath(c.folder), c.full) << ToUtf8(c.folder);
  }
  EXPECT_EQ(TargetFolderOf(L"D:"), L"D:\\QuelinYun");
  // The payload folder name is joined with a single backslash, whether the chosen folder is a bare
  // drive or a share with blanks in it.
  EXPECT_EQ(TargetFolderOf(L"\\\\server\\share\\a b"), L"\\\\server\\share\\a b\\QuelinYun");
}

TEST(InstallProgress, PercentPlaceholderAndEnd) {
  struct Percent {
    uint64_t copied, total;
    int percent;
  } const percents[] = {
      {0, 3, 0},
      {1, 3, 33},
      {3, 3, 100},
      {9900, 10000, 99},
      {440000, 880000, 50},        // copied x 10000 passes 2^32 here
      {45000000, 90000000, 50},    // and copied x 100 here
      {12, 10, 100},               // a payload that grew after the count
  };
  // Percentages truncate (1 of 3 gives 33, 9900 of 10000 gives 99) and cap at 100 when copied
  // passes total; the overflow rows still expect 50.
  for (const Percent& p : percents) {
    EXPECT_EQ(InstallPercent(p.copied, p.total), p.percent) << p.copied << "/" << p.total;
  }

  int placeholder = 0;
  // Over 20 ticks the placeholder must stay under 100, so the bar never looks finished while the
  // count is still running.
  for (int tick = 0; tick < 20; ++tick) {
    placeholder = NextPlaceholderPercent(placeholder);
    EXPECT_LT(placeholder, 100) << "tick " << tick;
  }
  EXPECT_EQ(NextPlaceholderPercent(0), 20);

  struct End {
    bool copied;
    uint64_t done, counted;
    InstallEnd end;
  } const ends[] = {
      {false, 9999, 10000, INSTALL_END_KEEP_SHOWING},  // past 99 %, still copying its last file
      {false, 10000, 10000, INSTALL_END_KEEP_SHOWING}, // counted all, not yet recorded
      {true, 10000, 10000, INSTALL_END_FINISH},
      {true, 9899, 10000, INSTALL_END_FALL_BACK},      // skipped entries past 1 % still end
      {true, 1, 10000, INSTALL_END_FALL_BACK},
  };
  for (const End& e : ends) {
    // Without the copy recorded the window keeps showing whatever the counts; once recorded, the
    // full count finishes, and 101 or 9999 entries short falls back.
    EXPECT_EQ(ChooseInstallEnd(e.copied, e.done, e.counted), e.end) << e.copied << " " << e.done;
  }
}

TEST(CopyEngine, FixturePayloadArrivesWholeOverAnExistingTarget) {
  InstallerLayout layout;
  Tree payload = FixturePayload();
  ASSERT_TRUE(WriteTree(layout.payload, payload));
  ScratchFolder targets;
  std::wstring chosen = targets / L"Dest";
  // An earlier install: a file to overwrite, a folder that exists, a file of its own.
  ASSERT_TRUE(WriteTree(chosen + L"\\QuelinYun",
                        {{L"a.txt", "an older and longer first file"}, {L"sub", kFolderMark},
                         {L"extra.txt", "not part of the payload"}}));
  // The chosen folder ends in a backslash here, so ChooseFolder's trim is part of what is tested.
  ChooseFolder(chosen + L"\\");

  int result = 0;
  std::vector<BoxRecord> boxes = WithBoxes([&] { result = RunInstallFrom(layout.installerFolder.c_str()); }, 0);
  EXPECT_EQ(result, 1);
  // gtest streams the message only when the check fails, so boxes[0] is read only when a box is
  // there.
  EXPECT_TRUE(boxes.empty()) << boxes[0].TextUtf8();

  // The fixture holds 7 files (a.txt, empty.dat, .hidden, big.bin, b.txt, settings, deep.bin) and
  // 4 folders (sub, .config, nested, emptyfolder): 11 entries copied.
  EXPECT_EQ(files, 7);
  EXPECT_EQ(folders, 4);
  EXPECT_EQ(copys, 11);

  std::wstring target = chosen + L"\\QuelinYun";
  Tree arrived = ReadTree(target);
  // No differences means the older, longer a.txt was replaced by the shorter new one, not
  // overwritten only in part.
  EXPECT_EQ(TreeDifferences(payload, arrived), "");
  // The engine leaves entries of the target that are not part of the payload in place.
  EXPECT_EQ(arrived[L"extra.txt"], "not part of the payload");
  // After success g_installPath holds the full target including the payload folder, and Config.ini
  // records that same path as the root.
  EXPECT_EQ(std::wstring(g_installPath), target);
  EXPECT_EQ(std::wstring(g_sourcePath), layout.payload);
  EXPECT_EQ(IniValue(layout.configFile, L"config", L"root"), target);
}

TEST(CopyEngine, MissingLevelsOfTheChosenFolderAreMade) {
  InstallerLayout layout;
  ASSERT_TRUE(WriteTree(layout.payload, {{L"one.txt", "1"}}));
  ScratchFolder targets;
  std::wstring chosen = targets / L"new\\deeper\\level";
  // No trailing backslash here, and none of the three levels exists before the install.
  ChooseFolder(chosen);
  int result = 0;
  WithBoxes([&] { result = RunInstallFrom(layout.installerFolder.c_str()); }, 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadSharedFile(chosen + L"\\QuelinYun\\one.txt"), "1");
}

TEST(CopyEngine, FailuresAreReportedAndRecordNothing) {
  // The expected box texts are UTF-8 and compared with the narrow box text after conversion, which
  // only reads as written under that code page.
  ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the narrow boxes read as written";
  struct Case {
    const char* name;
    Tree payload;            // none at all when it holds only "-"
    Tree existingTarget;
    bool withInstallFolder;  // the folder "Install" that holds "Config.ini"
    const char* box;         // null: no box from the engine
  } const cases[] = {
      {"empty payload", {}, {}, true, u8"[2]复制文件错误！"},
      {"payload of empty files", {{L"a", ""}, {L"d", kFolderMark}, {L"d\\b", ""}}, {}, true,
       u8"[2]复制文件错误！"},
      {"no payload folder", {{L"-", ""}}, {}, true, u8"[2]复制文件错误！"},
      {"a file where a folder must go", {{L"a.txt", "a"}, {L"sub", kFolderMark}, {L"sub\\b", "b"}},
       {{L"sub", "a file, not a folder"}}, true, u8"复制文件错误！"},
      {"Config.ini cannot be written", {{L"a.txt", "a"}}, {}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    // When the installer folder is not named "Install", the config path (parent plus
    // "Install\Config.ini") lies in a folder that does not exist, so Config.ini cannot be written.
    std::wstring installerName = c.withInstallFolder ? L"Install" : L"Setup2";
    std::wstring installerFolder = scratch / (L"Setup\\" + installerName + L"\\");
    MakeFolders(scratch / (L"Setup\\" + installerName));
    std::wstring payload = scratch / L"Setup\\QuelinYun";
    if (c.payload.count(L"-") == 0) {
      ASSERT_TRUE(WriteTree(payload, c.payload));
    }
    ScratchFolder targets;
    std::wstring target = targets / L"QuelinYun";
    if (!c.existingTarget.empty()) {
      ASSERT_TRUE(WriteTree(target, c.existingTarget));
    }
    // The targets root is chosen, so the engine copies into targets plus the payload folder name.
    ChooseFolder(targets.Path());

    // Starting at 1 makes a run that never assigns the result fail the check for 0.
    int result = 1;
    std::vector<BoxRecord> boxes =
        WithBoxes([&] { result = RunInstallFrom(installerFolder.c_str()); }, c.box != nullptr ? 1 : 0);
    EXPECT_EQ(result, 0);
    if (c.box != nullptr) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].TextUtf8(), c.box);
      EXPECT_EQ(boxes[0].CaptionUtf8(), u8"安装错误：");
      EXPECT_TRUE(boxes[0].topmost) << "over the topmost window";
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // No failure, including a box-free one, may leave a Config.ini behind.
    EXPECT_FALSE(FileExists(scratch / L"Setup\\Install\\Config.ini"));
    // Whatever was copied is whole.
    Tree arrived = ReadTree(target);
    for (const auto& entry : c.payload) {
      auto found = arrived.find(entry.first);
      // A partial copy may lack files, but any file that arrived from the payload, other than
      // folders and entries the target already had, must be whole.
      if (found != arrived.end() && entry.second != kFolderMark && c.existingTarget.count(entry.first) == 0) {
        EXPECT_EQ(found->second, entry.second) << ToUtf8(entry.first);
      }
    }
  }
}

TEST(InstallPaths, ChosenFolderMustLeaveRoomForThePayload) {
  ScratchFolder scratch;
  // "\<100 characters>\<50 characters>": a folder path of 101 and a file path of 152 below
  // the payload. With "\QuelinYun" (10) a chosen folder may have 97 characters before the file
  // passes 259, and 136 before the folder passes 247.
  std::wstring folder(100, L'f');
  std::wstring file(50, L'g');
  std::wstring payload = scratch / L"QuelinYun";
  ASSERT_TRUE(WriteBytes(payload + L"\\" + folder + L"\\" + file, "x"));
  std::wstring emptyPayload = scratch / L"Empty";
  MakeFolders(emptyPayload);

  // "C:\" plus length - 3 letters gives a path of exactly length characters.
  auto chosenOf = [](size_t length) { return L"C:\\" + std::wstring(length - 3, L'c'); };
  struct Case {
    size_t chosenLength;
    bool withDeepPayload;
    bool fits;
  } const cases[] = {
      {97, true, true}, {98, true, false}, {237, false, true}, {238, false, false}, {300, false, false},
  };
  // The empty payload's limit comes from the target folder alone: 237 + 10 = 247 fits, and 238
  // passes it.
  for (const Case& c : cases) {
    EXPECT_EQ(InstallFolderFits(chosenOf(c.chosenLength).c_str(), c.withDeepPayload ? payload : emptyPayload),
              c.fits)
        << c.chosenLength;
  }
}

TEST(FolderChecks, EnsureDirectoryMakesEveryLevel) {
  ScratchFolder scratch;
  std::string base = ToUtf8(scratch.Path());
  struct Case {
    std::string path;
    bool checkOnly;
    int status;
    std::string mustExist;
  } const cases[] = {
      {base + "\\x\\y\\z", true, -1, ""},
      {base + "\\x\\y\\z\\", false, 0, base + "\\x\\y\\z"},
      {base + "/p/q/", false, 0, base + "\\p\\q"},
      {base + "\\x\\y\\z", true, 0, base + "\\x\\y\\z"},
  };
  // Order matters: the first check-only call fails on the missing folder, the second makes every
  // level, and the last check-only call passes only because of the second.
  for (const Case& c : cases) {
    EXPECT_EQ(EnsureDirectory(c.path.c_str(), c.checkOnly) == 0, c.status == 0) << c.path;
    if (!c.mustExist.empty()) {
      EXPECT_TRUE(FolderExists(std::wstring(c.mustExist.begin(), c.mustExist.end())));
    }
  }
  char* narrow = nullptr;
  // A return of 1 means success, and the narrow copy is allocated for the caller to free.
  ASSERT_EQ(WideToAnsi(L"C:\\abc", &narrow), 1);
  EXPECT_STREQ(narrow, "C:\\abc");
  free(narrow);
}

TEST(CopyEngine, PayloadInPlaceSeesEveryEntry) {
  Tree payload = {{L"a", "aa"}, {L"d", kFolderMark}, {L"d\\b", "bbb"}, {L"e", kFolderMark}};
  struct Case {
    const char* name;
    Tree target;
    bool inPlace;
  } const cases[] = {
      {"complete, with a file of its own", {{L"a", "aa"}, {L"d\\b", "bbb"}, {L"e", kFolderMark}, {L"x", "x"}}, true},
      {"a file missing", {{L"a", "aa"}, {L"d", kFolderMark}, {L"e", kFolderMark}}, false},
      {"a file cut short", {{L"a", "aa"}, {L"d\\b", "bb"}, {L"e", kFolderMark}}, false},
      {"an empty folder missing", {{L"a", "aa"}, {L"d\\b", "bbb"}}, false},
      {"a file where a folder is", {{L"a", "aa"}, {L"d\\b", "bbb"}, {L"e", "file"}}, false},
  };
  ScratchFolder scratch;
  ASSERT_TRUE(WriteTree(scratch / L"payload", payload));
  // The first case lists no "d" entry, but writing d\b makes the folder; the extra file "x" does
  // not affect the result.
  for (const Case& c : cases) {
    ScratchFolder target;
    ASSERT_TRUE(WriteTree(target.Path(), c.target));
    EXPECT_EQ(PayloadInPlace(scratch / L"payload", target.Path()), c.inPlace) << c.name;
  }
}

// The fallback copy with the prefix's own cmd and xcopy.
TEST(FallbackCopy, XcopyWithABlankInAppDataAndItsFailure) {
  Tree payload = FixturePayload();
  payload.erase(L"big.bin");
  struct Case {
    const char* name;
    bool dataFolderThere;
    Tree existingTarget;
    bool copied;
  } const cases[] = {
      {"blank in the data folder's path", true, {}, true},
      {"no data folder: no log", false, {}, true},
      {"a file where a folder must go", true, {{L"sub", "a file, not a folder"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    // The blanks in the APPDATA path check that the log path is quoted on the command line.
    std::wstring appData = scratch / L"User Name\\App Data";
    std::wstring dataFolder = appData + L"\\QuelinPCClient";
    // Without the data folder only APPDATA itself exists; the second case expects the copy to
    // succeed anyway, with no log.
    MakeFolders(c.dataFolderThere ? dataFolder : appData);
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", appData.c_str()));
    // Clearing the cached data folder makes the next lookup read the APPDATA just set.
    g_appDataDir[0] = L'\0';
    ASSERT_TRUE(WriteTree(scratch / L"Setup\\QuelinYun", payload));
    MakeFolders(scratch / L"Setup\\Install");
    std::wstring target = scratch / L"Program Files\\QuelinYun";
    if (!c.existingTarget.empty()) {
      ASSERT_TRUE(WriteTree(target, c.existingTarget));
    }
    // The fallback reads its source, install and root paths from these globals, so they are set
    // directly instead of through ChooseFolder.
    lstrcpynW(g_sourcePath, (scratch / L"Setup\\QuelinYun").c_str(), INSTALL_PATH_CHARS);
    lstrcpynW(g_installPath, target.c_str(), INSTALL_PATH_CHARS);
    lstrcpynW(g_rootPath, target.c_str(), INSTALL_PATH_CHARS);
    std::wstring configFile = scratch / L"Setup\\Install\\Config.ini";

    EXPECT_EQ(RunFallbackCopy(configFile), c.copied ? 1 : 0);
    if (c.copied) {
      EXPECT_EQ(TreeDifferences(payload, ReadTree(target)), "");
      EXPECT_EQ(IniValue(configFile, L"config", L"root"), target);
    } else {
      EXPECT_FALSE(FileExists(configFile));
    }
    std::wstring log = dataFolder + L"\\install_copy.log";
    if (c.dataFolderThere) {
      // The log takes xcopy's listing, so a payload file name such as b.txt must appear in it.
      EXPECT_NE(ReadSharedFile(log).find("b.txt"), std::string::npos) << "xcopy's listing: " << ReadSharedFile(log);
    } else {
      EXPECT_FALSE(FolderExists(dataFolder)) << "the installer never makes the data folder";
    }
  }
  // APPDATA and the cache are reset so later tests do not see the scratch folder.
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  g_appDataDir[0] = L'\0';
}

// Closing the installer during the fallback copy ends xcopy too, not only the cmd that started
// it: nothing goes on writing into the folder once the installer has gone.
TEST(FallbackCopy, AStopEndsTheCopyItself) {
  Tree payload;
  // i % 30 spreads the 3000 files over 30 folders.
  for (int i = 0; i < 3000; i++) payload[L"f\\" + std::to_wstring(i % 30) + L"\\" + std::to_wstring(i) + L".txt"] = "some text";
  ScratchFolder scratch;
  ASSERT_TRUE(WriteTree(scratch / L"Setup\\QuelinYun", payload));
  MakeFolders(scratch / L"Setup\\Install");
  std::wstring target = scratch / L"Program Files\\QuelinYun";
  lstrcpynW(g_sourcePath, (scratch / L"Setup\\QuelinYun").c_str(), INSTALL_PATH_CHARS);
  lstrcpynW(g_installPath, target.c_str(), INSTALL_PATH_CHARS);
  lstrcpynW(g_rootPath, target.c_str(), INSTALL_PATH_CHARS);
  std::wstring configFile = scratch / L"Setup\\Install\\Config.ini";
  // A manual-reset event, unsignalled at first; setting it is how the test asks the running
  // fallback copy to stop.
  g_installStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(g_installStopEvent, nullptr);

  int copied = -1;
  std::thread copy([&] { copied = RunFallbackCopy(configFile); });
  // Stopped once xcopy has begun to write.
  DWORD start = GetTickCount();
  while (ReadTree(target).empty() && GetTickCount() - start < 30000) Sleep(20);
  // The stop is signalled once the target shows any entry, or after 30 s in any case.
  SetEvent(g_installStopEvent);
  copy.join();
  EXPECT_EQ(copied, 0);
  EXPECT_FALSE(FileExists(configFile));
  std::map<std::wstring, int> running = RunningPrograms();
  EXPECT_EQ(running.count(L"xcopy.exe"), 0u) << "xcopy goes on after the stop";
  // Counted once and again 1 s later: an unchanged count means no process is still writing into
  // the target.
  size_t entries = ReadTree(target).size();
  Sleep(1000);
  EXPECT_EQ(ReadTree(target).size(), entries) << "the folder still grows after the stop";
  EXPECT_LT(entries, payload.size()) << "the copy ended before the stop: a payload too small to show it";
  CloseHandle(g_installStopEvent);
  // Reset so that later tests run without a stop event.
  g_installStopEvent = nullptr;
}

TEST(FallbackCopy, CommandLineQuotesEveryPath) {
  // The expected command pipes "A" into xcopy, quotes source, target and log, gives the target a
  // trailing backslash and redirects the listing into the log.
  EXPECT_EQ(XcopyCommandLine(L"C:\\S p\\QuelinYun", L"D:\\T q\\QuelinYun", L"C:\\Users\\A B\\d\\install_copy.log"),
            L"CMD /c echo A| xcopy \"C:\\S p\\QuelinYun\"  \"D:\\T q\\QuelinYun\\\" /e > "
            L"\"C:\\Users\\A B\\d\\install_copy.log\"");
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  g_appDataDir[0] = L'\0';
  // With APPDATA unset, the lookup still returns a path: only the data folder's name, between
  // backslashes.
  ASSERT_NE(GetAppDataDir(), nullptr);
  EXPECT_EQ(std::wstring(GetAppDataDir()), L"\\QuelinPCClient\\");
  g_appDataDir[0] = L'\0';
  std::wstring tooLong(300, L'a');
  SetEnvironmentVariableW(L"APPDATA", tooLong.c_str());
  // A 300-character APPDATA gives no data folder, and the log then goes to the nul device.
  EXPECT_EQ(GetAppDataDir(), nullptr);
  EXPECT_EQ(FallbackLogPath(), L"nul");

  // A data folder without a drive is on the installer's current drive; the log path says
  // which, as cmd runs on the system folder's drive.
  ScratchFolder scratch;
  // The scratch path must begin "X:\" so that substr(2) below removes exactly the drive.
  ASSERT_EQ(scratch.Path().compare(1, 2, L":\\"), 0) << ToUtf8(scratch.Path());
  ASSERT_TRUE(MakeFolders(scratch / L"App Data\\QuelinPCClient"));
  wchar_t current[MAX_PATH] = {0};
  GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_TRUE(SetCurrentDirectoryW(scratch.Path().c_str()));
  // APPDATA starts with a backslash and has no drive, so it resolves against the current drive,
  // which is the scratch folder's drive.
  SetEnvironmentVariableW(L"APPDATA", (scratch / L"App Data").substr(2).c_str());
  g_appDataDir[0] = L'\0';
  std::wstring log = FallbackLogPath();
  // The old current folder is restored right after the lookup, before any check can end the test.
  SetCurrentDirectoryW(current);
  EXPECT_EQ(log, scratch / L"App Data\\QuelinPCClient\\install_copy.log");
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  g_appDataDir[0] = L'\0';
}

}  // namespace
