// The settings file as one table: what each reader gives for the file as it stands, and what
// the writers leave in it.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "client_window.h"
#include "connection.h"
#include "control_packet.h"
#include "game_mode_switch.h"
#include "kestrio_test_settings.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "settings_file.h"
#include "settings_fixture.h"
#include "statistics/frame_static.h"
#include "test_folder.h"

namespace {

// What the three readers give for one state of the settings file; ReadAll fills it in.
struct Reads {
  int qualityResult;
  int quality;  // 77 when left unchanged
  int mouseMode;
  const char* address;  // null: left null
};

Reads ReadAll() {
  // Quality and mouse mode start at sentinel values, so a reader that leaves its output alone
  // shows in the result. The cases expect a mouse mode of 0 even without a file.
  Reads reads = {0, 77, -5, nullptr};
  reads.qualityResult = ReadQuality(&reads.quality);
  ReadMouseMode(&reads.mouseMode);
  // The text is copied to a static string before the reader's buffer is freed, so reads.address
  // stays valid after return, but only until the next ReadAll.
  static std::string address;
  char* text = nullptr;
  ReadCurrentAddress(&text);
  if (text != nullptr) {
    address = text;
    // The reader's text belongs to the caller, who frees it.
    free(text);
    reads.address = address.c_str();
  }
  return reads;
}

TEST_F(SettingsFileTest, ReadersAsTheFileStands) {
  // One file content and the reads expected from it.
  struct Case {
    const char* name;
    const char* file;  // null: no file at all
    Reads expected;
  } cases[] = {
      {"no file yet", nullptr, {0, 77, 0, nullptr}},
      {"an empty section", "[Kestrio]\r\n", {0, 77, 0, nullptr}},
      {"the launcher's 10 Mbit/s and 3D mode", "[Kestrio]\r\nQuality=10\r\nMouseMode=3\r\n",
       {1, 10, 3, nullptr}},
      {"a quality the reader's caller ignores is still read", "[Kestrio]\r\nQuality=5\r\n",
       {1, 5, 0, nullptr}},
      {"only the first seven characters", "[Kestrio]\r\nQuality=123456789\r\nMouseMode=2xyz\r\n",
       {1, 1234567, 2, nullptr}},
      {"text that is no number reads as 0", "[Kestrio]\r\nQuality=abc\r\nMouseMode=-\r\n",
       {1, 0, 0, nullptr}},
      {"empty values are none", "[Kestrio]\r\nQuality=\r\nMouseMode=\r\nCurrentAddress=\r\n",
       {0, 77, 0, nullptr}},
      {"the stored address", "[Kestrio]\r\nCurrentAddress=cloud-7.example.net\r\n",
       {0, 77, 0, "cloud-7.example.net"}},
      {"an address is read as at most 32 characters",
       "[Kestrio]\r\nCurrentAddress=0123456789abcdefghijklmnopqrstuvwxyz\r\n",
       {0, 77, 0, "0123456789abcdefghijklmnopqrstuv"}},
      {"another section does not count", "[Other]\r\nQuality=8\r\n", {0, 77, 0, nullptr}},
  };
  // Each case starts with no settings file and then writes the case's text exactly as given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(SettingsPath().c_str());
    if (c.file != nullptr) {
      ASSERT_TRUE(WriteWholeFile(SettingsPath(), c.file));
    }
    Reads reads = ReadAll();
    EXPECT_EQ(reads.qualityResult, c.expected.qualityResult);
    EXPECT_EQ(reads.quality, c.expected.quality);
    EXPECT_EQ(reads.mouseMode, c.expected.mouseMode);
    // A null expected address means the reader must leave its output null.
    if (c.expected.address == nullptr) {
      EXPECT_EQ(reads.address, nullptr);
    } else {
      ASSERT_NE(reads.address, nullptr);
      EXPECT_STREQ(reads.address, c.expected.address);
    }
  }
}

TEST_F(SettingsFileTest, WritersLeaveWhatTheReadersRead) {
  // Each writer's output is read back through the readers, so the writers and readers must agree
  // on the section and key names.
  WriteQuality(10);
  WriteMouseMode(3);
  strcpy(g_serverAddress, "10.1.2.3");
  // WriteCurrentAddress is given how many characters of g_serverAddress to store.
  WriteCurrentAddress(static_cast<int>(strlen(g_serverAddress)));
  Reads reads = ReadAll();
  EXPECT_EQ(reads.qualityResult, 1);
  EXPECT_EQ(reads.quality, 10);
  EXPECT_EQ(reads.mouseMode, 3);
  ASSERT_NE(reads.address, nullptr);
  EXPECT_STREQ(reads.address, "10.1.2.3");

  // A length beyond the 32-byte field reads no further than the field: a host text that
  // fills it has no terminator.
  memcpy(g_serverAddress, "abcdefghijklmnopqrstuvwxyz012345", 32);
  WriteCurrentAddress(5000);
  reads = ReadAll();
  ASSERT_NE(reads.address, nullptr);
  EXPECT_STREQ(reads.address, "abcdefghijklmnopqrstuvwxyz012345");
  strcpy(g_serverAddress, "10.1.2.3");
  WriteCurrentAddress(4);
  EXPECT_STREQ(ReadAll().address, "10.1");
  // g_serverAddress is emptied so later tests do not start from this host.
  g_serverAddress[0] = 0;

  // The raw file is checked as well, for the section header and the key lines the writers produce.
  std::string file = ReadWholeFile(SettingsPath());
  EXPECT_NE(file.find("[Kestrio]"), std::string::npos) << file;
  EXPECT_NE(file.find("Quality=10"), std::string::npos) << file;
  EXPECT_NE(file.find("MouseMode=3"), std::string::npos) << file;
}

// The stored address against the current host, through the restore that compares them: 3D mode
// stored by WriteCurrentAddress's run comes back for that host and for no other.
TEST_F(SettingsFileTest, TheStoredAddressMatchesOnlyTheHostItWasWrittenFor) {
  LauncherStandIn streamingWindow;
  // The window becomes the client's main window, so any notice the restore sends lands in its
  // list.
  g_mainWnd = streamingWindow.Window();
  g_gameMode3D = 0;
  // The pause that follows a restored 3D mode, shortened.
  SetEnvironmentVariableA(STATS_SECOND_ENV_VAR, "1");
  struct Case {
    const char* name;
    const char* written;  // g_serverAddress when the address was stored ...
    int length;           // ... and the length WriteCurrentAddress was given
    const char* current;
    bool restores;
  } cases[] = {
      {"the same host", "10.1.2.3", 8, "10.1.2.3", true},
      {"another host", "10.1.2.3", 8, "10.1.2.4", false},
      {"a host that begins with the stored one", "10.1.2.3", 8, "10.1.2.34", false},
      {"a host the stored one begins with", "10.1.2.34", 9, "10.1.2.3", false},
      {"only the first bytes of the host stored", "10.1.2.3", 4, "10.1.2.3", false},
      {"the same name", "cloud-7.example.net", 19, "cloud-7.example.net", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(SettingsPath().c_str());
    // Each case stores 3D mode and the written host under the case's length, then changes
    // g_serverAddress to the current host before the restore compares them.
    WriteMouseMode(GAME_MODE_3D);
    strcpy(g_serverAddress, c.written);
    WriteCurrentAddress(c.length);
    strcpy(g_serverAddress, c.current);
    size_t before = streamingWindow.Notices().size();
    // The restore reports RESTORE_DONE in every case; only the notice shows whether the stored
    // address matched.
    EXPECT_EQ(RestorePreviousChoices(), RESTORE_DONE);
    if (c.restores) {
      ASSERT_TRUE(streamingWindow.WaitForNotices(before + 1, 5000)) << "3D mode not restored";
    }
    // Settling before counting lets a late notice in a case that must not restore be seen, so it
    // fails the count.
    ASSERT_TRUE(streamingWindow.Settle());
    std::vector<ReceivedNotice> notices = streamingWindow.Notices();
    ASSERT_EQ(notices.size(), before + (c.restores ? 1 : 0));
    if (c.restores) {
      EXPECT_EQ(notices.back().code, static_cast<WPARAM>(NOTIFY_OWN_GAME_MODE_3D));
    }
  }
  // The globals and the environment variable are put back so other tests do not start with them.
  g_serverAddress[0] = 0;
  g_mainWnd = nullptr;
  SetEnvironmentVariableA(STATS_SECOND_ENV_VAR, nullptr);
}

TEST_F(SettingsFileTest, NoUsablePathNoFileAndNothingRead) {
  struct Case {
    const char* name;
    size_t folderLength;  // 0: the folder is unknown
    bool usable;
  } cases[] = {
      {"the folder is unknown", 0, false},
      // "\QuelinPcClient\Kestrio.ini" is 27 characters.
      {"the longest path that fits", MAX_PATH - 1 - 27, true},
      {"one character more", MAX_PATH - 27, false},
      {"a folder of MAX_PATH - 1 characters", MAX_PATH - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring folder;
    if (c.folderLength > 0) {
      // The folder is the scratch path with a separator added, padded with 'f' to folderLength
      // characters. The longest usable case is MAX_PATH - 1 - 27 = 232 characters, plus 27 is 259,
      // and that leaves room for the terminator in MAX_PATH (260).
      folder = JoinPath(folder_.Path(), L"");
      folder += std::wstring(c.folderLength - folder.size(), L'f');
    }
    SetAppDataFolder(folder);
    wchar_t path[MAX_PATH];
    // SettingsFilePath succeeds only when the whole path fits in the buffer.
    EXPECT_EQ(SettingsFilePath(path), c.usable);
    if (c.usable) {
      EXPECT_EQ(std::wstring(path), folder + L"\\QuelinPcClient\\Kestrio.ini");
      continue;
    }
    // Without a usable path the writers have nowhere to write, and the readers give the same
    // results as with no file at all.
    WriteQuality(8);
    WriteMouseMode(2);
    strcpy(g_serverAddress, "host");
    WriteCurrentAddress(4);
    g_serverAddress[0] = 0;
    Reads reads = ReadAll();
    EXPECT_EQ(reads.qualityResult, 0);
    EXPECT_EQ(reads.quality, 77);
    EXPECT_EQ(reads.mouseMode, 0);
    EXPECT_EQ(reads.address, nullptr);
  }
}

TEST_F(SettingsFileTest, TheFolderIsNotCreated) {
  // With the client's folder removed, the write must not make it again, so the read that follows
  // finds no quality.
  RemoveTree(JoinPath(AppData(), L"QuelinPcClient"));
  WriteQuality(6);
  EXPECT_FALSE(FolderExists(JoinPath(AppData(), L"QuelinPcClient")));
  int quality = 77;
  EXPECT_EQ(ReadQuality(&quality), 0);
}

}  // namespace
