// The slot number, the paths in the per-user data folder, and the slot's settings read by
// the dialog's LoadSlotSettings from real ini and password files in a test folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "data_folder_fixture.h"
#include "data_paths.h"
#include "ostra_dialog.h"
#include "slot_settings.h"
#include "stored_password.h"
#include "test_folder.h"

namespace {

// LoadSlotSettings ends the process for a slot without settings; in these tests that would
// end the test program with code 0 as if every test had passed.
bool g_loading = false;
// Registered with atexit, it runs on any exit from the process. It acts only while the flag is
// set, so a normal end of the test program passes through. _exit ends at once with code 3 and
// skips the other exit handlers and stream flushing, which is why stderr is flushed first.
void FailOnExitWhileLoading() {
  if (!g_loading) return;
  fprintf(stderr, "LoadSlotSettings ended the process: the slot counted as not configured\n");
  fflush(stderr);
  _exit(3);
}

// Loads the settings of one slot (1 to 6) through a fresh dialog. The global slot table is zeroed
// first, so a test can check that only that slot's entry was written. The adapter query is swapped
// for OneAdapter only for the duration of the call.
void Load(int slotNumber) {
  // A static local is initialised only once, so the comma expression registers the exit handler on
  // the first Load alone, not once per call.
  static bool guarded = (atexit(FailOnExitWhileLoading), true);
  (void)guarded;
  memset(g_slotSettings, 0, sizeof g_slotSettings);
  g_getAdaptersInfo = OneAdapter;
  inIniloca = slotNumber;
  COstraClientDlg dialog;
  g_loading = true;
  dialog.LoadSlotSettings();
  g_loading = false;
  g_getAdaptersInfo = GetAdaptersInfo;
}

// Builds one LoginInfo section with its Server key followed by the caller's lines, which must end
// in CRLF themselves. For example, Section(0, "h", "UserName=alice\r\n") gives
// "[LoginInfo0]\r\nServer=h\r\nUserName=alice\r\n".
std::string Section(int index, const std::string& server, const std::string& extra) {
  return "[LoginInfo" + std::to_string(index) + "]\r\nServer=" + server + "\r\n" + extra;
}

// The cases show that only the final character counts: "12" gives 2, while a trailing space, a
// letter or an empty line gives 0. IsSlotNumber is checked at the edges, with 1 and 6 inside and 0
// and 7 outside.
TEST(SlotNumberTest, LastCharacterOfTheCommandLine) {
  struct Case {
    const char* commandLine;
    int slot;
  } cases[] = {
      {"\"C:\\Quelin\\OstraClient.exe\" 3", 3},
      {"\"C:\\Quelin\\OstraClient.exe\" 12", 2},
      {"\"C:\\Quelin\\OstraClient.exe\" 6", 6},
      {"\"C:\\Quelin\\OstraClient.exe\" 0", 0},
      {"\"C:\\Quelin\\OstraClient.exe\" 7", 7},
      {"\"C:\\Quelin\\OstraClient.exe\" 9", 9},
      {"\"C:\\Quelin\\OstraClient.exe\"", 0},
      {"\"C:\\Quelin\\OstraClient.exe\" 3 ", 0},
      {"\"C:\\Quelin\\OstraClient.exe\" x", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SlotNumberFromCommandLine(c.commandLine), c.slot) << c.commandLine;
  for (int n : {1, 6}) EXPECT_TRUE(IsSlotNumber(n)) << n;
  for (int n : {-1, 0, 7, 9}) EXPECT_FALSE(IsSlotNumber(n)) << n;
}

TEST(DataPathsTest, BuiltFromAppDataOrTheShellsFolder) {
  // The test changes the appdata variable, so its value is kept here and put back after the loop.
  const std::wstring kept = TestAppData();
  ASSERT_NE(GetSettingsIniPath(), nullptr);
  const std::string keptSettings = GetSettingsIniPath();
  char shell[MAX_PATH] = {0};
  // The shell's roaming folder is the expected base whenever appdata is unset or empty.
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell)));
  const std::string shellFolder = shell;
  ASSERT_FALSE(shellFolder.empty());

  // The long cases are measured against the 260-byte limit. "C:\" plus 237 characters is 240, and
  // adding "\QuelinPCClient\" makes 256, which fits. Adding "OstraDesktop.ini" makes 272, which
  // does not. From 259 characters upward even the data folder is refused, and a refused path
  // leaves an empty string.
  struct Case {
    const char* name;
    bool set;
    std::string appData;
    std::string dataDir;   // empty: no path
    std::string settings;  // empty: no path
  } cases[] = {
      {"appdata", true, "C:\\users\\u\\AppData\\Roaming", "C:\\users\\u\\AppData\\Roaming\\QuelinPCClient\\",
       "C:\\users\\u\\AppData\\Roaming\\QuelinPCClient\\OstraDesktop.ini"},
      {"no appdata: the user's roaming folder, not the drive's root", false, "",
       shellFolder + "\\QuelinPCClient\\", shellFolder + "\\QuelinPCClient\\OstraDesktop.ini"},
      {"empty appdata", true, "", shellFolder + "\\QuelinPCClient\\",
       shellFolder + "\\QuelinPCClient\\OstraDesktop.ini"},
      {"data folder fits, settings path would not", true, "C:\\" + std::string(237, 'a'),
       "C:\\" + std::string(237, 'a') + "\\QuelinPCClient\\", ""},
      {"259 characters", true, "C:\\" + std::string(256, 'a'), "", ""},
      {"260 characters", true, "C:\\" + std::string(257, 'a'), "", ""},
      {"300 characters", true, "C:\\" + std::string(297, 'a'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEnvironmentVariableA("appdata", c.set ? c.appData.c_str() : nullptr);
    // The eight spare bytes are filled with 'x', so any byte written at index OSTRA_PATH_SIZE or
    // beyond shows up as overflow.
    char path[OSTRA_PATH_SIZE + 8];
    memset(path, 'x', sizeof path);
    EXPECT_EQ(BuildClientDataDir(path), !c.dataDir.empty());
    EXPECT_EQ(std::string(path), c.dataDir);
    EXPECT_EQ(path[OSTRA_PATH_SIZE], 'x') << "written past the path's buffer";
    memset(path, 'x', sizeof path);
    EXPECT_EQ(BuildSettingsIniPath(path), !c.settings.empty());
    EXPECT_EQ(std::string(path), c.settings);
    EXPECT_EQ(path[OSTRA_PATH_SIZE], 'x') << "written past the path's buffer";
    // The paths stay as first built.
    EXPECT_EQ(std::string(GetSettingsIniPath()), keptSettings);
  }
  SetEnvironmentVariableW(L"appdata", kept.c_str());
}

TEST(SlotSettingsTest, ReadFromTheSettingsAndPasswordFiles) {
  std::string allSlots;
  // Six slots, each numbered through its fields and keyed by section index. ColorDepth is 8*(i+1),
  // so slot 3, which reads index 2, expects 24, and slot 6 expects 48 and port 3395.
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    allSlots += Section(i, "srv" + n, "PcName=pc" + n + "\r\nUserName=user" + n + "\r\nPort=339" + n +
                                          "\r\nIsdomainRDP=1\r\nDomain=dom" + n + "\r\n");
    allSlots += "[SettingInfo" + n + "]\r\nColorDepth=" + std::to_string(8 * (i + 1)) + "\r\n";
  }
  // In the cut case, 200 domain characters, a backslash and 58 characters of the user name make
  // 259 characters in userName.
  const std::string longDomain(200, 'd'), longUser(200, 'u');
  struct Case {
    const char* name;
    std::string ini;
    int slot;
    std::vector<std::pair<int, std::string>> passwords;  // slot index, file plaintext
    SlotSettings expected;
  };
  // Builds an expected entry. snprintf truncates each string to its field, and the zero
  // initialiser clears every field not set.
  auto slot = [](const char* pc, const char* server, int domainRdp, std::string user, int port,
                 const char* password, std::string domain, int colorDepth) {
    SlotSettings s = {};
    snprintf(s.pcName, sizeof s.pcName, "%s", pc);
    snprintf(s.server, sizeof s.server, "%s", server);
    s.domainRdp = domainRdp;
    snprintf(s.userName, sizeof s.userName, "%s", user.c_str());
    s.port = port;
    snprintf(s.password, sizeof s.password, "%s", password);
    snprintf(s.domain, sizeof s.domain, "%s", domain.c_str());
    s.colorDepth = colorDepth;
    return s;
  };
  const std::string adapter = kAdapterText;
  // Each password plaintext begins with the adapter text and is enciphered as a file. The
  // 1024-byte cases are 12 adapter characters plus 1011 password characters plus a NUL, while 1012
  // characters leave no room for the NUL.
  Case cases[] = {
      {"slot 3 reads the sections and the file numbered 2", allSlots, 3,
       {{0, adapter + "pw0" + '\0'}, {2, adapter + "pw2" + '\0'}, {3, adapter + "pw3" + '\0'}},
       slot("pc2", "srv2", 1, "dom2\\user2", 3392, "pw2", "dom2", 24)},
      {"slot 6 reads the last sections", allSlots, 6, {},
       slot("pc5", "srv5", 1, "dom5\\user5", 3395, "", "dom5", 48)},
      {"port abc gives 0, colour depth 16",
       Section(0, "10.0.0.5", "UserName=alice\r\nPort=abc\r\n") + "[SettingInfo0]\r\nColorDepth=16\r\n",
       1, {}, slot("", "10.0.0.5", 0, "alice", 0, "", "", 16)},
      {"empty port and colour depth give 0",
       Section(0, "10.0.0.5", "UserName=alice\r\nPort=\r\n") + "[SettingInfo0]\r\nColorDepth=\r\n", 1,
       {}, slot("", "10.0.0.5", 0, "alice", 0, "", "", 0)},
      {"numbers read as atoi reads them",
       Section(0, "h", "UserName=alice\r\nPort=3389x\r\nIsdomainRDP=01\r\nDomain=CORP\r\n") +
           "[SettingInfo0]\r\nColorDepth=-5\r\n",
       1, {}, slot("", "h", 1, "CORP\\alice", 3389, "", "CORP", -5)},
      {"domain flag 1: CORP\\alice", Section(0, "h", "UserName=alice\r\nIsdomainRDP=1\r\nDomain=CORP\r\n"),
       1, {}, slot("", "h", 1, "CORP\\alice", 0, "", "CORP", 0)},
      {"domain flag 2 leaves alice", Section(0, "h", "UserName=alice\r\nIsdomainRDP=2\r\nDomain=CORP\r\n"),
       1, {}, slot("", "h", 2, "alice", 0, "", "CORP", 0)},
      {"empty domain gives a leading backslash", Section(0, "h", "UserName=alice\r\nIsdomainRDP=1\r\n"), 1,
       {}, slot("", "h", 1, "\\alice", 0, "", "", 0)},
      {"over-long domain and user name are cut at the buffer",
       Section(0, "h", "UserName=" + longUser + "\r\nIsdomainRDP=1\r\nDomain=" + longDomain + "\r\n"), 1,
       {}, slot("", "h", 1, longDomain + "\\" + std::string(58, 'u'), 0, "", longDomain, 0)},
      {"password of another machine is left empty", Section(0, "h", "UserName=alice\r\n"), 1,
       {{0, "FF0110000880secret" + std::string(1, '\0')}}, slot("", "h", 0, "alice", 0, "", "", 0)},
      {"password file without a NUL is left empty", Section(0, "h", "UserName=alice\r\n"), 1,
       {{0, adapter + std::string(1012, 'p')}}, slot("", "h", 0, "alice", 0, "", "", 0)},
      {"adapter text and NUL: empty password", Section(0, "h", "UserName=alice\r\n"), 1,
       {{0, adapter + '\0'}}, slot("", "h", 0, "alice", 0, "", "", 0)},
      {"longest password", Section(0, "h", "UserName=alice\r\n"), 1,
       {{0, adapter + std::string(1011, 'p') + '\0'}},
       slot("", "h", 0, "alice", 0, std::string(1011, 'p').c_str(), "", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDataFile(L"OstraDesktop.ini", c.ini);
    // All six password files are removed before each case, so a file written by an earlier case
    // cannot supply a password.
    for (int i = 0; i < 6; ++i) RemoveDataFile(L"Config\\LoginInfo" + std::to_wstring(i) + L".txt");
    for (const auto& [index, plaintext] : c.passwords) {
      WriteDataFile(L"Config\\LoginInfo" + std::to_wstring(index) + L".txt", EncipherStoredPassword(plaintext));
    }
    Load(c.slot);
    // Slot numbers start at 1, so slot n is stored at index n-1.
    const SlotSettings& got = g_slotSettings[c.slot - 1];
    EXPECT_STREQ(got.pcName, c.expected.pcName);
    EXPECT_STREQ(got.server, c.expected.server);
    EXPECT_EQ(got.domainRdp, c.expected.domainRdp);
    EXPECT_STREQ(got.userName, c.expected.userName);
    EXPECT_EQ(got.port, c.expected.port);
    EXPECT_STREQ(got.password, c.expected.password);
    EXPECT_STREQ(got.domain, c.expected.domain);
    EXPECT_EQ(got.colorDepth, c.expected.colorDepth);
    // Only the slot's own entry is filled.
    const SlotSettings empty = {};
    for (int i = 0; i < SLOT_COUNT; ++i) {
      if (i == c.slot - 1) continue;
      EXPECT_EQ(memcmp(&g_slotSettings[i], &empty, sizeof empty), 0) << "entry " << i;
    }
  }
}

// Run once per locale, each under its own LC_ALL (see CMakeLists.txt): the language file
// follows the system's default locale.
TEST(LanguageTest, LanguageFileFollowsTheSystemLocale) {
  struct Case {
    const char* locale;  // LC_ALL of the run
    LCID lcid;
    const char* file;
    std::string text;
  } cases[] = {
      {"zh_CN.UTF-8", 0x804, "Lan_cha.ini", "\xD5\xFD\xD4\xDA\xC1\xAC\xBD\xD3..."},  // 正在连接, GBK
      {"en_US.UTF-8", 0x409, "Lan_en.ini", "Connecting..."},
      {"zh_TW.UTF-8", 0x404, "", ""},
  };
  // LC_ALL picks the row, and a run under any other locale fails the assertion below rather than
  // passing silently.
  char locale[64] = {0};
  GetEnvironmentVariableA("LC_ALL", locale, sizeof locale);
  const Case* c = nullptr;
  for (const Case& candidate : cases) {
    if (strcmp(candidate.locale, locale) == 0) c = &candidate;
  }
  ASSERT_NE(c, nullptr) << "no row for LC_ALL=" << locale;
  // This checks that the run's setup reached Windows before testing the client, so a wrong locale
  // is reported as a setup failure.
  ASSERT_EQ(GetSystemDefaultLCID(), c->lcid) << "the run's locale did not reach the system locale";

  // Both language files are written, so which one is chosen depends only on the system locale. In
  // the zh_TW row neither is expected and the connecting text stays empty.
  WriteDataFile(L"OstraDesktop.ini", Section(0, "h", "UserName=alice\r\n"));
  WriteDataFile(L"Lan_cha.ini", "[OstraClient]\r\nConnectingText=\xD5\xFD\xD4\xDA\xC1\xAC\xBD\xD3...\r\n");
  WriteDataFile(L"Lan_en.ini", "[OstraClient]\r\nConnectingText=Connecting...\r\n");
  inIniloca = 1;
  COstraClientDlg dialog;
  dialog.SelectLanguageFile();
  EXPECT_STREQ(dialog.LanguageFile(), c->file);
  // A full load of slot 1 reads the section written above and must leave the connecting text of
  // the chosen language.
  Load(1);
  EXPECT_EQ(std::string(g_connectingText), c->text);
}

}  // namespace
