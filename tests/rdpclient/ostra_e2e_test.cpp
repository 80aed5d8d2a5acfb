// OstraClient.exe from outside, under the launcher double: which slot its command line names,
// what it reads for that slot (as it hands it to the fake remote-desktop control), and how a
// slot without settings is reported to the launcher (the shared-data double's call log, the
// launcher's portal and login windows, the exit code, no box, nothing set on the control).
// Every case starts real processes, so they run one after another here.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "data_folder_fixture.h"
#include "desktop_messages.h"
#include "ostra_run.h"
#include "test_folder.h"

namespace {

typedef std::vector<std::vector<long long>> Messages;
typedef std::vector<std::string> Calls;

// The machine's settings for all six slots, each slot's values numbered by its index.
std::string AllSlots() {
  std::string ini;
  for (int i = 0; i < 6; ++i) {
    std::string n = std::to_string(i);
    ini += "[LoginInfo" + n + "]\r\nPcName=pc" + n + "\r\nServer=srv" + n + "\r\nUserName=user" + n +
           "\r\nPort=339" + n + "\r\n[SettingInfo" + n + "]\r\nColorDepth=" + std::to_string(8 * (i + 1)) +
           "\r\n";
  }
  return ini;
}

const Messages kNoSettingsToLogin = {{WM_DESKTOP_NO_SETTINGS, 0, 0}};
const Messages kEndedToPortal = {{WM_DESKTOP_STATE, DESKTOP_STATE_OFF_SCREEN, 0}};

Calls UnconfiguredCalls(int slotIndex) {
  if (slotIndex < 0) return {"GetLoginOperateWnd", "GetPortalWnd"};
  std::string slot = std::to_string(slotIndex);
  return {"GetLoginOperateWnd", "SetOstraClientWnd " + slot + " 0x0", "SetLoginedStatus " + slot + " 1",
          "GetPortalWnd"};
}

class OstraE2eTest : public ::testing::Test {
 protected:
  void ExpectUnconfigured(const OstraRun& run, int slotIndex) {
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(run.calls, UnconfiguredCalls(slotIndex));
    EXPECT_EQ(WindowMessages(run.record, "login"), kNoSettingsToLogin);
    EXPECT_EQ(WindowMessages(run.record, "portal"), kEndedToPortal);
    // The login window hears of it before the portal does.
    std::vector<RecordEntry> notices;
    for (const RecordEntry& entry : run.record) {
      if (entry.kind == "login" || entry.kind == "portal") notices.push_back(entry);
    }
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].kind, "login");
    EXPECT_TRUE(EntriesOf(run.record, "box").empty());
    EXPECT_EQ(PropertyCalls(run.control), std::vector<std::string>()) << "the control was used";
  }

  OstraRunner runner_;
};

TEST_F(OstraE2eTest, CommandLineNamesTheSlot) {
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::wstring tail;
    int slotNumber;  // 0: the unconfigured path without slot calls
  } cases[] = {
      {"ends in 3: slot 3", {L"3"}, L"", 3},
      {"ends in 12: slot 2", {L"12"}, L"", 2},
      {"ends in 6: slot 6", {L"-x", L"6"}, L"", 6},
      {"ends in 0", {L"0"}, L"", 0},
      {"ends in 7", {L"7"}, L"", 0},
      {"ends in a quote", {L"slot 3"}, L"", 0},
      {"ends in a blank", {L"3"}, L" ", 0},
      {"no argument", {}, L"", 0},
  };
  runner_.WriteDataFile(L"OstraDesktop.ini", AllSlots());
  // Only slot 3 has a password, stored for this machine.
  std::string stored = ReadWholeFile(Widen(REFERENCE_PASSWORD_FILE));
  ASSERT_FALSE(stored.empty()) << REFERENCE_PASSWORD_FILE;
  runner_.WriteDataFile(L"Config\\LoginInfo2.txt", stored);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OstraSession session;
    session.args = c.args;
    session.commandTail = c.tail;
    session.holdConnect = true;
    OstraRun run = runner_.Run(session);
    SCOPED_TRACE(run.recordText);
    if (c.slotNumber == 0) {
      ExpectUnconfigured(run, -1);
      continue;
    }
    std::string index = std::to_string(c.slotNumber - 1);
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(PutValue(run.control, "Server"), "srv" + index);
    EXPECT_EQ(PutValue(run.control, "UserName"), "user" + index);
    EXPECT_EQ(PutValue(run.control, "FullScreenTitle"), "pc" + index);
    EXPECT_EQ(PutValue(run.control, "RDPPort"), "339" + index);
    EXPECT_EQ(PutValue(run.control, "ColorDepth"), std::to_string(8 * c.slotNumber));
    EXPECT_EQ(PutValue(run.control, "ClearTextPassword"), c.slotNumber == 3 ? REFERENCE_PASSWORD : "null");
    // A configured slot says nothing to the launcher before it connects; closed, it tells of
    // its end.
    EXPECT_EQ(run.calls, Calls({"SetOstraClientWnd " + index + " 0x0", "SetLoginedStatus " + index + " 1",
                                "GetPortalWnd"}));
    EXPECT_TRUE(WindowMessages(run.record, "login").empty());
    EXPECT_EQ(WindowMessages(run.record, "portal"), kEndedToPortal);
  }
}

TEST_F(OstraE2eTest, SlotWithoutSettingsIsReportedAndEndsTheProcess) {
  // The system's own ini file holds a slot that must never be read in place of the client's.
  WritePrivateProfileStringA("LoginInfo0", "Server", "from-win-ini", "win.ini");
  WritePrivateProfileStringA("LoginInfo0", "UserName", "from-win-ini", "win.ini");
  struct Case {
    const char* name;
    std::string ini;  // none written when empty
    std::wstring arg;
    std::optional<std::wstring> appData;
    int slotIndex;
  } cases[] = {
      {"no settings file", "", L"3", std::nullopt, 2},
      {"no section for the slot", "[LoginInfo0]\r\nServer=a\r\nUserName=b\r\n", L"3", std::nullopt, 2},
      {"user name empty", "[LoginInfo2]\r\nServer=10.0.0.5\r\nUserName=\r\n", L"3", std::nullopt, 2},
      {"server empty", "[LoginInfo5]\r\nServer=\r\nUserName=alice\r\n", L"6", std::nullopt, 5},
      {"appdata of 300 characters: no path, nothing read", AllSlots(), L"1",
       L"C:\\" + std::wstring(297, L'a'), 0},
      {"slot 9 with every slot configured", AllSlots(), L"9", std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(JoinPath(JoinPath(runner_.AppData(), L"QuelinPCClient"), L"OstraDesktop.ini").c_str());
    if (!c.ini.empty()) runner_.WriteDataFile(L"OstraDesktop.ini", c.ini);
    OstraSession session;
    session.args = {c.arg};
    session.appData = c.appData;
    OstraRun run = runner_.Run(session);
    SCOPED_TRACE(run.recordText);
    ExpectUnconfigured(run, c.slotIndex);
  }
  WritePrivateProfileStringA("LoginInfo0", nullptr, nullptr, "win.ini");
}

TEST_F(OstraE2eTest, WithoutAppDataTheUsersRoamingFolderHoldsTheSettings) {
  char roaming[MAX_PATH] = {0};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming)));
  std::wstring folder = JoinPath(Widen(roaming), L"QuelinPCClient");
  ASSERT_TRUE(MakeFolders(folder));
  std::wstring settings = JoinPath(folder, L"OstraDesktop.ini");
  ASSERT_TRUE(WriteWholeFile(settings, "[LoginInfo4]\r\nServer=from-roaming\r\nUserName=bob\r\n"));
  OstraSession session;
  session.args = {L"5"};
  session.appData = L"";
  session.holdConnect = true;
  OstraRun run = runner_.Run(session);
  DeleteFileW(settings.c_str());
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  EXPECT_EQ(PutValue(run.control, "Server"), "from-roaming");
  EXPECT_EQ(PutValue(run.control, "UserName"), "bob");
}

// An "appdata" long enough that the settings file is within reach but the password file's
// path would not fit its buffer: the settings are read, the password stays empty. A valid
// password file lies where that path cut to its buffer would lead, so only a path refused
// as a whole leaves the password empty.
TEST_F(OstraE2eTest, PasswordPathTooLongLeavesThePasswordEmpty) {
  const size_t kLength = 225;  // settings path 257 characters, password path 262
  std::wstring appData = JoinPath(runner_.AppData(), L"long");
  ASSERT_LT(appData.size() + 1, kLength);
  appData += L"\\" + std::wstring(kLength - appData.size() - 1, L'p');
  ASSERT_EQ(appData.size(), kLength);
  std::wstring folder = JoinPath(appData, L"QuelinPCClient");
  ASSERT_TRUE(MakeFolders(folder));
  ASSERT_TRUE(WriteWholeFile(JoinPath(folder, L"OstraDesktop.ini"),
                             "[LoginInfo0]\r\nServer=far-away\r\nUserName=carol\r\n"));
  // Cut to the 259 characters of a MAX_PATH buffer the path ends in "LoginInfo0.", which the
  // system opens as "LoginInfo0"; cut one shorter it names that file itself.
  std::wstring passwordPath = JoinPath(folder, L"Config\\LoginInfo0.txt");
  ASSERT_EQ(passwordPath.size(), 262u);
  ASSERT_EQ(passwordPath.substr(0, MAX_PATH - 1), JoinPath(folder, L"Config\\LoginInfo0."));
  std::string stored = ReadWholeFile(Widen(REFERENCE_PASSWORD_FILE));
  ASSERT_FALSE(stored.empty()) << REFERENCE_PASSWORD_FILE;
  ASSERT_TRUE(MakeFolders(JoinPath(folder, L"Config")));
  ASSERT_TRUE(WriteWholeFile(JoinPath(folder, L"Config\\LoginInfo0"), stored));
  OstraSession session;
  session.args = {L"1"};
  session.appData = appData;
  session.holdConnect = true;
  OstraRun run = runner_.Run(session);
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  EXPECT_EQ(PutValue(run.control, "Server"), "far-away");
  EXPECT_EQ(PutValue(run.control, "ClearTextPassword"), "null");
}

// The stored password as the launcher writes it, made by the reference cipher for this
// machine's real first adapter (see CMakeLists.txt), is the password the control is given.
TEST_F(OstraE2eTest, PasswordStoredByTheReferenceIsTheSlotsPassword) {
  std::string stored = ReadWholeFile(Widen(REFERENCE_PASSWORD_FILE));
  ASSERT_FALSE(stored.empty()) << REFERENCE_PASSWORD_FILE;
  runner_.WriteDataFile(L"OstraDesktop.ini", AllSlots());
  runner_.WriteDataFile(L"Config\\LoginInfo1.txt", stored);
  runner_.WriteDataFile(L"Config\\LoginInfo2.txt", EncipherStoredPassword("000000000000not-this-one"));
  OstraSession session;
  session.args = {L"2"};
  session.holdConnect = true;
  OstraRun run = runner_.Run(session);
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  EXPECT_EQ(PutValue(run.control, "ClearTextPassword"), REFERENCE_PASSWORD);
  EXPECT_EQ(PutValue(run.control, "Server"), "srv1");
}

}  // namespace
