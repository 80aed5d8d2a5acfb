// OstraClient.exe hosting the fake remote-desktop control, from outside: the properties it sets,
// what the launcher hears as the connection comes up, runs and ends, the launcher's messages,
// the taskbar, the logon-error box, the stored password once connected, the animation program,
// the keyboard, and the ends of the process. Every case starts real processes.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data_folder_fixture.h"
#include "desktop_messages.h"
#include "loopback_listener.h"
#include "ostra_run.h"
#include "test_folder.h"

namespace {

typedef std::vector<std::vector<long long>> Messages;
typedef std::vector<std::string> Lines;

std::string Hex(HWND window) {
  char text[24];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  return text;
}

std::string LoginSection(int index, const std::string& keys) {
  return "[LoginInfo" + std::to_string(index) + "]\r\n" + keys;
}

// Slot 3 (index 2) on the loopback address at `port`.
std::string LoopbackSlot3(int port, const std::string& extra = "") {
  return LoginSection(2, "PcName=pc2\r\nServer=127.0.0.1\r\nUserName=alice\r\nPort=" + std::to_string(port) +
                             "\r\n" + extra);
}

template <typename T>
std::vector<T> Since(const std::vector<T>& all, size_t from) {
  return from < all.size() ? std::vector<T>(all.begin() + from, all.end()) : std::vector<T>();
}

// The FullScreen values the client put on the control, in order.
Lines FullScreenPuts(const std::vector<RecordEntry>& control) {
  Lines puts;
  for (const RecordEntry& entry : control) {
    if (entry.kind == "put" && entry.Text("name") == "FullScreen") puts.push_back(entry.Text("value"));
  }
  return puts;
}

// The language bar's key, which the client writes to but never creates.
const char kLangBarKey[] = "Software\\Microsoft\\CTF\\LangBar";

void SetLangBarShowStatus(DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kLangBarKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "ShowStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

DWORD LangBarShowStatus() {
  DWORD value = 0, size = sizeof value;
  RegGetValueA(HKEY_CURRENT_USER, kLangBarKey, "ShowStatus", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class OstraControlTest : public ::testing::Test {
 protected:
  // The dialog on login slot `slot`, once it has handled Connect; the control holds the
  // connection there until the test raises its events.
  void StartHeld(const std::wstring& slot, std::unique_ptr<LiveOstra>* live) {
    OstraSession session;
    session.args = {slot};
    session.holdConnect = true;
    *live = runner_.Start(session);
    ASSERT_NE(*live, nullptr);
    ASSERT_TRUE((*live)->WaitConnectHandled());
  }

  OstraRunner runner_;
};

// The property calls as the control records them: order, dispatch id, argument type and
// value, the advanced-settings object read once in between, the screen's size, Connect last.
TEST_F(OstraControlTest, PropertiesAsTheControlReceivesThem) {
  const std::string width = std::to_string(GetSystemMetrics(SM_CXSCREEN));
  const std::string height = std::to_string(GetSystemMetrics(SM_CYSCREEN));
  const std::string stored = ReadWholeFile(Widen(REFERENCE_PASSWORD_FILE));
  ASSERT_FALSE(stored.empty()) << REFERENCE_PASSWORD_FILE;
  // In the ANSI code page of the run (936): the PC name and the connecting text in GBK.
  const std::string gbkPcName = "\xd4\xb6\xb6\xcb-pc";
  runner_.WriteDataFile(L"Lan_cha.ini", "[OstraClient]\r\nConnectingText=\xd5\xfd\xd4\xda\xc1\xac\xbd\xd3\r\n");
  runner_.WriteDataFile(L"Config\\LoginInfo2.txt", stored);
  runner_.WriteDataFile(
      L"OstraDesktop.ini",
      LoginSection(0, "PcName=first\r\nServer=one.example\r\nUserName=u0\r\nPort=3391\r\n") +
          LoginSection(1, "PcName=second\r\nServer=srv\r\nUserName=bob\r\nPort=\r\n") +
          "[SettingInfo1]\r\nColorDepth=0\r\n" +
          LoginSection(2, "PcName=" + gbkPcName +
                              "\r\nServer=10.0.0.5\r\nIsdomainRDP=1\r\nDomain=CORP\r\nUserName=alice\r\nPort=3390\r\n") +
          "[SettingInfo2]\r\nColorDepth=16\r\n");

  const Lines fixedRows = {"put advanced 200 I4 128",  "put advanced 178 BOOL -1"};
  auto common = [&](const Lines& head, const std::string& password, bool administer) {
    Lines rows = head;
    rows.insert(rows.end(), fixedRows.begin(), fixedRows.end());
    rows.push_back("put advanced 186 BSTR " + password);
    for (const char* row : {"put advanced 184 BOOL -1", "put advanced 187 BOOL 0", "put advanced 210 BOOL 0",
                            "put advanced 211 BOOL 0", "put advanced 113 I4 0", "put advanced 216 BOOL 0",
                            "put advanced 213 BOOL -1", "put advanced 191 BOOL -1", "put advanced 192 BOOL -1"}) {
      rows.push_back(row);
    }
    if (administer) rows.push_back("put advanced 228 BOOL -1");
    for (const std::string& row : {"put control 12 I4 " + width, "put control 13 I4 " + height}) rows.push_back(row);
    rows.push_back("call control 30");
    rows.push_back(std::string("put control 5 BSTR ") + u8"正在连接");
    return rows;
  };
  struct Case {
    const char* name;
    std::wstring slot;
    std::wstring version;
    std::string caption;
    Lines rows;
    long long connectPort;
  } cases[] = {
      {"slot 3 on Windows 7: every row, the domain's user, the stored password",
       L"3", L"win7", "10.0.0.5---RDP2",
       common({"put control 100 I4 16", std::string("put control 19 BSTR ") + u8"远端-pc", "put control 1 BSTR 10.0.0.5",
               "put control 3 BSTR CORP\\alice", "get control 98", "put advanced 108 I4 3390"},
              REFERENCE_PASSWORD, true),
       3390},
      {"slot 2 on Windows XP: no colour depth, no port, no password, no administering",
       L"2", L"winxp", "srv---RDP1",
       common({"put control 19 BSTR second", "put control 1 BSTR srv", "put control 3 BSTR bob", "get control 98"},
              "null", false),
       3389},
      {"slot 1: its own caption", L"1", L"win7", "QuelinNorvex",
       common({"put control 19 BSTR first", "put control 1 BSTR one.example", "put control 3 BSTR u0",
               "get control 98", "put advanced 108 I4 3391"},
              "null", true),
       3391},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OstraSession session;
    session.args = {c.slot};
    session.holdConnect = true;
    session.windowsVersion = c.version;
    std::unique_ptr<LiveOstra> live = runner_.Start(session);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->WaitConnectHandled());
    wchar_t caption[300] = {0};
    GetWindowTextW(live->Dialog(), caption, 300);
    EXPECT_EQ(Narrow(caption), c.caption);
    EXPECT_FALSE(IsWindowVisible(live->Dialog())) << "the dialog stays hidden";
    live->Close();
    OstraRun run = live->Finish();
    SCOPED_TRACE(run.recordText);
    EXPECT_EQ(PropertyCalls(run.control), c.rows);
    std::vector<RecordEntry> connects = EntriesOf(run.control, "connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].Number("port"), c.connectPort);
    // Created without saved state, sited, its events connected and activated before any
    // property; placed over the whole screen before its desktop size is set.
    Lines steps;
    for (const RecordEntry& entry : run.control) {
      if (entry.kind == "rects") steps.push_back("rects " + entry.Text("rect"));
      if (entry.kind == "put" && entry.Text("name") == "DesktopWidth") steps.push_back("DesktopWidth");
      if (entry.kind != "put" && entry.kind != "rects" && steps.size() < 5) steps.push_back(entry.kind);
    }
    EXPECT_EQ(steps, Lines({"created", "client-site", "initnew", "advise", "activate",
                            "rects 0,0," + width + "," + height, "DesktopWidth"}));
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  }
}


// Against a loopback port where nothing listens the connection is refused: the control reports
// it, the launcher hears the reason and the end, and the process ends with code 0.
TEST_F(OstraControlTest, RefusedConnectionReportsTheReasonAndEnds) {
  runner_.WriteDataFile(L"OstraDesktop.ini", LoopbackSlot3(UnusedLoopbackPort()));
  OstraSession session;
  session.args = {L"3"};
  OstraRun run = runner_.Run(session);
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  std::vector<RecordEntry> failed = EntriesOf(run.control, "tcp");
  ASSERT_EQ(failed.size(), 1u);
  const long long reason = failed[0].Number("reason");
  EXPECT_EQ(reason, 516);
  EXPECT_EQ(WindowMessages(run.record, "login"), Messages({{WM_DESKTOP_DISCONNECTED, reason, 0}}));
  EXPECT_EQ(WindowMessages(run.record, "portal"), Messages({{WM_DESKTOP_STATE, DESKTOP_STATE_OFF_SCREEN, 0}}));
  EXPECT_EQ(run.calls, Lines({"GetLoginOperateWnd", "SetOstraClientWnd 2 0x0", "SetLoginedStatus 2 1", "GetPortalWnd"}));
  EXPECT_TRUE(EntriesOf(run.record, "box").empty());
}

enum Action {
  CONNECT,         // the connection comes up (or, holding, Connect was called) and is handled
  POST,            // the launcher posts `message` to the dialog
  RAISE,           // the control raises `command`'s event
  USER_MINIMIZES,  // the user minimizes the dialog; timer 2 acts on it
  USER_MINIMIZES_AGAIN,  // ... once more, while it is still minimized; nothing may follow
  USER_RESTORES,   // the user restores the dialog
  CLOSE,           // WM_CLOSE
};

struct Row {
  const char* occasion;
  Action action;
  UINT message;         // POST
  const char* handler;  // POST: the handler whose end is logged
  const char* command;  // RAISE
  Lines calls;          // the library calls it makes, in order; "<dialog>": the dialog's window
  Messages login;       // what the login window receives
  Messages portal;      // what the portal window receives
  Lines fullScreen;     // the FullScreen values put on the control
  bool taskbarShown;    // afterwards
  bool langBar;         // it sets the language bar's "ShowStatus" to 4
  bool ends;            // it ends the process, with code 0
};

struct NoticeSession {
  const char* name;
  bool holdConnect;  // else it connects to the test's listener
  std::vector<Row> rows;
};

const Lines kEnded = {"SetOstraClientWnd 2 0x0", "SetLoginedStatus 2 1", "GetPortalWnd"};
const Lines kConnected = {"SetOstraClientWnd 2 <dialog>", "SetLoginedStatus 2 3", "GetPortalWnd"};
const Lines kFullScreen = {"SetLoginedStatus 2 3", "GetPortalWnd"};
const Lines kPutAway = {"SetLoginedStatus 2 2", "GetPortalWnd"};
const Messages kOnScreen = {{WM_DESKTOP_STATE, DESKTOP_STATE_ON_SCREEN, 0}};
const Messages kOffScreen = {{WM_DESKTOP_STATE, DESKTOP_STATE_OFF_SCREEN, 0}};
const Lines kEnter = {"-1"}, kLeave = {"0"};

Row Post(const char* occasion, UINT message, const char* handler, Lines calls, Messages portal, Lines fullScreen,
         bool taskbarShown, bool langBar = false) {
  return Row{occasion, POST, message, handler, nullptr, calls, {}, portal, fullScreen, taskbarShown, langBar, false};
}

Row Raise(const char* occasion, const char* command, bool taskbarShown) {
  return Row{occasion, RAISE, 0, nullptr, command, {}, {}, {}, {}, taskbarShown, false, false};
}

Row User(const char* occasion, Action action, Lines fullScreen, bool taskbarShown, bool langBar) {
  return Row{occasion, action, 0, nullptr, nullptr, {}, {}, {}, fullScreen, taskbarShown, langBar, false};
}

const Row kFullScreenNoTaskbar = Post("the launcher: full screen without the taskbar", WM_DESKTOP_FULLSCREEN_NOTASKBAR,
                                      "onFullScreenMsg1", kFullScreen, kOnScreen, kEnter, false);
const Row kRaisedConnected = {"OnConnected", RAISE, 0, nullptr, "raise 2", kConnected, {}, kOnScreen, kEnter,
                              true, true, false};

// The launcher's notices per occasion for slot 3, as the launcher's windows and the shared-data
// double see them, with the taskbar double hidden only by the no-taskbar message once
// connected and shown as the client leaves full-screen mode, is minimized or ends.
TEST_F(OstraControlTest, NoticesToTheLauncherPerOccasion) {
  const NoticeSession sessions[] = {
      {"connected through the test's listener, ended by a disconnect", false,
       {
           {"OnConnected", CONNECT, 0, nullptr, nullptr, kConnected, {}, kOnScreen, kEnter, true, true, false},
           Post("the launcher: full screen", WM_DESKTOP_FULLSCREEN, "onFullScreenMsg", kFullScreen, kOnScreen, kEnter,
                true),
           kFullScreenNoTaskbar,
           Post("the launcher: minimize; the control leaves full screen", WM_DESKTOP_MINIMIZE, "onMinimizeMsg",
                kPutAway, kOffScreen, kLeave, true, true),
           kFullScreenNoTaskbar,
           Raise("OnLeaveFullScreenMode", "raise 6", true),
           kFullScreenNoTaskbar,
           Raise("OnEnterFullScreenMode", "raise 5", false),
           Raise("OnRequestContainerMinimize", "raise 14", false),
           Raise("OnLogonError, its box answered", "raise 22 i4:2", false),
           User("the user minimizes the dialog", USER_MINIMIZES, kLeave, true, true),
           User("... and again, still in window mode", USER_MINIMIZES_AGAIN, {}, true, false),
           User("the user restores the dialog", USER_RESTORES, {}, true, false),
           kFullScreenNoTaskbar,
           User("the user minimizes it after full screen", USER_MINIMIZES, kLeave, true, true),
           User("the user restores the dialog", USER_RESTORES, {}, true, false),
           kFullScreenNoTaskbar,
           {"OnDisconnected 264", RAISE, 0, nullptr, "raise 4 i4:264", {"GetLoginOperateWnd", kEnded[0], kEnded[1], kEnded[2]},
            {{WM_DESKTOP_DISCONNECTED, 264, 0}}, kOffScreen, {}, true, false, true},
       }},
      {"the no-taskbar message before the connection, then the control asks to close", true,
       {
           {"Connect", CONNECT, 0, nullptr, nullptr, {}, {}, {}, {}, true, false, false},
           Post("the launcher: full screen without the taskbar, not yet connected", WM_DESKTOP_FULLSCREEN_NOTASKBAR,
                "onFullScreenMsg1", kFullScreen, kOnScreen, kEnter, true),
           kRaisedConnected,
           kFullScreenNoTaskbar,
           {"OnConfirmClose", RAISE, 0, nullptr, "raise 15 boolref:1", kEnded, {}, kOffScreen, {}, true, false, true},
       }},
      {"connected, then a fatal error", true,
       {
           {"Connect", CONNECT, 0, nullptr, nullptr, {}, {}, {}, {}, true, false, false},
           kRaisedConnected,
           kFullScreenNoTaskbar,
           {"OnFatalError", RAISE, 0, nullptr, "raise 10 i4:7", kEnded, {}, kOffScreen, {}, true, false, true},
       }},
  };
  SetLangBarShowStatus(0);
  for (const NoticeSession& notices : sessions) {
    SCOPED_TRACE(notices.name);
    LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    runner_.WriteDataFile(L"OstraDesktop.ini", LoopbackSlot3(listener.Port()));
    OstraSession session;
    session.args = {L"3"};
    session.holdConnect = notices.holdConnect;
    session.timeoutMs = 180000;
    std::unique_ptr<LiveOstra> live = runner_.Start(session);
    ASSERT_NE(live, nullptr);
    for (const Row& row : notices.rows) {
      SCOPED_TRACE(row.occasion);
      const size_t calls = live->Calls().size();
      const size_t login = WindowMessages(live->Launcher(), "login").size();
      const size_t portal = WindowMessages(live->Launcher(), "portal").size();
      const size_t fullScreen = FullScreenPuts(live->Control()).size();
      SetLangBarShowStatus(0);
      switch (row.action) {
        case CONNECT:
          ASSERT_TRUE(live->WaitConnectHandled());
          break;
        case POST:
          ASSERT_TRUE(live->PostToDialog(row.message, row.handler));
          break;
        case RAISE:
          ASSERT_TRUE(live->Raise(row.command));
          break;
        case USER_MINIMIZES:
        case USER_MINIMIZES_AGAIN:
          ShowWindow(live->Dialog(), SW_MINIMIZE);
          if (row.action == USER_MINIMIZES) {
            ASSERT_TRUE(live->WaitUntil([&] { return FullScreenPuts(live->Control()).size() > fullScreen; }));
          } else {
            Sleep(4 * 250);  // timer 2 comes by several times
          }
          ASSERT_TRUE(live->WaitIdle());
          break;
        case USER_RESTORES:
          ShowWindow(live->Dialog(), SW_RESTORE);
          Sleep(2 * 250);
          break;
        case CLOSE:
          ASSERT_TRUE(live->Close());
          break;
      }
      // Waits for the end where the row ends the process.
      if (row.ends) live->WaitUntil([] { return false; });
      // Messages reach the launcher's windows a moment after the client posts them.
      live->WaitUntil([&] {
        std::vector<RecordEntry> launcher = live->Launcher();
        return WindowMessages(launcher, "login").size() >= login + row.login.size() &&
               WindowMessages(launcher, "portal").size() >= portal + row.portal.size();
      }, 5000);
      Lines expectedCalls = row.calls;
      for (std::string& call : expectedCalls) {
        size_t at = call.find("<dialog>");
        if (at != std::string::npos) call.replace(at, 8, Hex(live->Dialog()));
      }
      EXPECT_EQ(Since(live->Calls(), calls), expectedCalls);
      EXPECT_EQ(Since(WindowMessages(live->Launcher(), "login"), login), row.login);
      EXPECT_EQ(Since(WindowMessages(live->Launcher(), "portal"), portal), row.portal);
      EXPECT_EQ(Since(FullScreenPuts(live->Control()), fullScreen), row.fullScreen);
      std::string taskbar, log;
      for (const RecordEntry& entry : live->Taskbar()) taskbar += entry.line + "\n";
      for (const std::string& line : live->Log()) log += line + "\n";
      EXPECT_EQ(live->TaskbarShown(), row.taskbarShown) << taskbar << log;
      EXPECT_EQ(LangBarShowStatus(), row.langBar ? 4u : 0u);
      EXPECT_EQ(live->Ended(), row.ends);
    }
    if (!notices.holdConnect) {
      EXPECT_EQ(listener.Accepted(0), 1) << "the control really connected";
    }
    OstraRun run = live->Finish();
    SCOPED_TRACE(run.recordText);
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
    for (const std::string& call : run.calls) {
      if (call.rfind("Set", 0) == 0) {
        EXPECT_EQ(call.find(" 2 "), call.find(' ')) << call;
      }
    }
    // The logon error's box, answered by the launcher double; nothing else asked the user.
    std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
    EXPECT_EQ(boxes.size(), notices.holdConnect ? 0u : 1u);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kLangBarKey);
}

// Closing the dialog: the launcher is told before the library goes; the control, closing, still
// raises OnDisconnected, whose handler runs to its end without touching the library.
TEST_F(OstraControlTest, CloseTellsTheLauncherBeforeTheLibraryGoes) {
  runner_.WriteDataFile(L"OstraDesktop.ini", LoopbackSlot3(UnusedLoopbackPort()));
  std::unique_ptr<LiveOstra> live;
  ASSERT_NO_FATAL_FAILURE(StartHeld(L"3", &live));
  ASSERT_TRUE(live->Raise("raise 2"));
  const size_t calls = live->Calls().size();
  ASSERT_TRUE(live->Close());
  OstraRun run = live->Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  EXPECT_EQ(Since(run.calls, calls), kEnded);
  EXPECT_EQ(WindowMessages(run.record, "login"), Messages());
  const Lines logTail = {"OnClose---START", "OnClose---END", "OnDisconnectedMstscax1---START",
                         "OnDisconnectedMstscax1---END"};
  ASSERT_GE(run.log.size(), logTail.size());
  EXPECT_EQ(Since(run.log, run.log.size() - logTail.size()), logTail);
  std::vector<RecordEntry> closing = EntriesOf(run.control, "event");
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(closing.back().Text("from"), "close");
  EXPECT_EQ(closing.back().Number("id"), 4);
}


// A failed logon shows the Part's GBK text in a box with the application's title, read here in
// UTF-8 by the launcher double's box watcher (the run's code page is 936), and tells the
// launcher nothing.
TEST_F(OstraControlTest, LogonErrorBoxPerSlot) {
  runner_.WriteDataFile(L"OstraDesktop.ini", LoginSection(0, "Server=srv0\r\nUserName=u0\r\n") +
                                                 LoginSection(3, "Server=srv1\r\nUserName=u3\r\n"));
  struct Case {
    std::wstring slot;
    std::string text;
  } cases[] = {
      {L"1", u8"可能因为网络或端口错误，Tarsel登录失败,lError =2!"},
      {L"4", u8"可能因为网络或端口错误，远端桌面3登录失败,lError =2!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<LiveOstra> live;
    ASSERT_NO_FATAL_FAILURE(StartHeld(c.slot, &live));
    const size_t calls = live->Calls().size();
    ASSERT_TRUE(live->Raise("raise 22 i4:2"));
    EXPECT_EQ(Since(live->Calls(), calls), Lines());
    EXPECT_FALSE(live->Ended());
    live->Close();
    OstraRun run = live->Finish();
    SCOPED_TRACE(run.recordText);
    std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text("text"), c.text);
    EXPECT_EQ(boxes[0].Text("caption"), "OstraClient");
    EXPECT_EQ(boxes[0].Text("answered"), "IDOK");
    EXPECT_EQ(PutValue(run.control, "shutdownTimeout"), "3000");
    EXPECT_EQ(WindowMessages(run.record, "login"), Messages());
  }
}

// Once connected, "isRemeberPwd" 0 forgets the stored password: the file is gone and the next
// start of the slot connects without one. Missing, or a word that is no number, keeps it.
TEST_F(OstraControlTest, StoredPasswordKeptUnlessNotRemembered) {
  const std::string stored = ReadWholeFile(Widen(REFERENCE_PASSWORD_FILE));
  ASSERT_FALSE(stored.empty()) << REFERENCE_PASSWORD_FILE;
  struct Case {
    const char* name;
    std::string line;  // of "LoginInfo2"
    bool kept;
  } cases[] = {
      {"missing", "", true},
      {"0", "isRemeberPwd=0\r\n", false},
      {"yes", "isRemeberPwd=yes\r\n", true},
      {"1", "isRemeberPwd=1\r\n", true},
      {"0 followed by a word", "isRemeberPwd=0k\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner_.WriteDataFile(L"OstraDesktop.ini", LoopbackSlot3(UnusedLoopbackPort(), c.line));
    runner_.WriteDataFile(L"Config\\LoginInfo2.txt", stored);
    OstraSession session;
    session.args = {L"3"};
    session.holdConnect = true;
    std::unique_ptr<LiveOstra> live = runner_.Start(session);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->WaitConnectHandled());
    EXPECT_TRUE(FileExists(runner_.DataFilePath(L"Config\\LoginInfo2.txt"))) << "gone before the connection";
    ASSERT_TRUE(live->Raise("raise 2"));
    EXPECT_EQ(FileExists(runner_.DataFilePath(L"Config\\LoginInfo2.txt")), c.kept);
    live->Close();
    OstraRun run = live->Finish();
    EXPECT_EQ(PutValue(run.control, "ClearTextPassword"), REFERENCE_PASSWORD);
    if (c.kept) continue;
    OstraSession next = session;
    OstraRun again = runner_.Run(next);
    EXPECT_EQ(PutValue(again.control, "ClearTextPassword"), "null") << "the next start has no password";
  }
}

// Slot 2 starts "Fennimo.exe" from its own folder with "-CTC2" a quarter of a second after its
// dialog came up, and only once.
TEST_F(OstraControlTest, AnimationProgramStartsOnce) {
  runner_.WriteDataFile(L"OstraDesktop.ini", LoginSection(1, "Server=srv\r\nUserName=bob\r\n"));
  OstraSession session;
  session.args = {L"2"};
  session.holdConnect = true;
  std::unique_ptr<LiveOstra> live = runner_.Start(session);
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(live->WaitUntil([&] { return FileExists(runner_.PathOf(L"fennimo.txt")); }));
  Sleep(8 * 250);  // timer 1 would have come by again several times
  live->Close();
  OstraRun run = live->Finish();
  SCOPED_TRACE(run.recordText);
  ASSERT_EQ(run.fennimo.size(), 1u);
  const RecordEntry& start = run.fennimo[0];
  auto trimmed = [](std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
  };
  const std::string folder = Narrow(runner_.ProgramFolder(true));
  EXPECT_EQ(start.Text("args"), "-CTC2");
  EXPECT_EQ(lstrcmpiA(start.Text("program").c_str(), (folder + "\\Fennimo.exe").c_str()), 0) << start.line;
  EXPECT_EQ(lstrcmpiA(trimmed(start.Text("cwd")).c_str(), trimmed(folder).c_str()), 0) << start.line;
  std::vector<RecordEntry> activated = EntriesOf(run.control, "activate");
  ASSERT_EQ(activated.size(), 1u);
  // The control is activated just before the dialog's initialisation sets the timer; a timer
  // never fires early by more than the clock's step.
  EXPECT_GE(start.Time(), activated[0].Time() + 250 - 20);
}

// Escape, sent to the dialog or to the control, neither closes nor cancels the dialog and never
// reaches the control; other keys sent to the control pass its accelerators first.
TEST_F(OstraControlTest, EscapeDoesNotCloseTheDialog) {
  runner_.WriteDataFile(L"OstraDesktop.ini", LoopbackSlot3(UnusedLoopbackPort()));
  std::unique_ptr<LiveOstra> live;
  ASSERT_NO_FATAL_FAILURE(StartHeld(L"3", &live));
  HWND control = nullptr;
  for (const RecordEntry& entry : EntriesOf(live->Control(), "activate")) {
    control = reinterpret_cast<HWND>(static_cast<uintptr_t>(entry.Number("window")));
  }
  ASSERT_NE(control, nullptr);
  for (HWND target : {live->Dialog(), control}) {
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
  }
  PostMessageW(control, WM_KEYDOWN, VK_F5, 0x003F0001);
  ASSERT_TRUE(live->WaitUntil([&] { return !EntriesOf(live->Control(), "key").empty(); }));
  Sleep(500);
  EXPECT_FALSE(live->Ended()) << "Escape ended the dialog";
  Lines keys;
  for (const RecordEntry& entry : live->Control()) {
    if (entry.kind == "accelerator" || entry.kind == "key") {
      keys.push_back(entry.kind + " " + entry.Text("message") + " " + entry.Text("key"));
    }
  }
  EXPECT_EQ(keys, Lines({"accelerator 0x101 27", "accelerator 0x100 116", "key 0x100 116"}));
  live->Close();
  OstraRun run = live->Finish();
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
}

// Without the shared-data library every handler runs to its end, and each way the process
// ends gives exit code 0.
TEST_F(OstraControlTest, WithoutTheLibraryEveryHandlerRunsToItsEnd) {
  struct Ending {
    const char* name;
    const char* command;  // null: WM_CLOSE
    Lines log;            // its lines at the end of the log
  } endings[] = {
      {"OnDisconnected", "raise 4 i4:3", {"OnDisconnectedMstscax1---START", "OnDisconnectedMstscax1---END"}},
      {"OnConfirmClose", "raise 15 boolref:1", {"OnConfirmCloseMstscax1---START", "OnConfirmCloseMstscax1---END"}},
      {"OnFatalError", "raise 10 i4:1", {"OnFatalErrorMstscax1"}},
      {"WM_CLOSE", nullptr, {"OnClose---START", "OnClose---END", "OnDisconnectedMstscax1---START",
                             "OnDisconnectedMstscax1---END"}},
  };
  const Lines everyHandler = {
      "OnConnectedMstscax1---START", "OnConnectedMstscax1---END",
      "OnEnterFullScreenModeMstscax1---START", "OnEnterFullScreenModeMstscax1---END",
      "onFullScreenMsg---START", "onFullScreenMsg---STATUS_CLOUD", "onFullScreenMsg---END",
      "onFullScreenMsg1---START", "onFullScreenMsg1---END",
      "onMinimizeMsg---START", "onMinimizeMsg---END",
      "OnLeaveFullScreenModeMstscax1---START", "OnLeaveFullScreenModeMstscax1---END",
      "OnEnterFullScreenModeMstscax1---START", "OnEnterFullScreenModeMstscax1---END",
      "OnRequestContainerMinimizeMstscax1---START", "OnRequestContainerMinimizeMstscax1---END",
      "OnLogonErrorMstscax1---START", "OnLogonErrorMstscax1---END",
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    LoopbackListener listener;
    runner_.WriteDataFile(L"OstraDesktop.ini", LoopbackSlot3(listener.Port()));
    OstraSession session;
    session.args = {L"3"};
    session.withoutLibrary = true;
    session.timeoutMs = 120000;
    std::unique_ptr<LiveOstra> live = runner_.Start(session);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(live->WaitConnectHandled());
    // The control enters full screen in answer to the connect handler; the launcher's messages
    // come after it, as they would from a launcher that saw the connection.
    ASSERT_TRUE(live->WaitUntil([&] {
      std::vector<std::string> log = live->Log();
      return std::find(log.begin(), log.end(), "OnEnterFullScreenModeMstscax1---END") != log.end();
    }));
    ASSERT_TRUE(live->PostToDialog(WM_DESKTOP_FULLSCREEN, "onFullScreenMsg"));
    ASSERT_TRUE(live->PostToDialog(WM_DESKTOP_FULLSCREEN_NOTASKBAR, "onFullScreenMsg1"));
    ASSERT_TRUE(live->PostToDialog(WM_DESKTOP_MINIMIZE, "onMinimizeMsg"));
    for (const char* command : {"raise 5", "raise 14", "raise 22 i4:5"}) ASSERT_TRUE(live->Raise(command));
    if (ending.command != nullptr) {
      ASSERT_TRUE(live->Raise(ending.command));
    } else {
      ASSERT_TRUE(live->Close());
    }
    OstraRun run = live->Finish();
    SCOPED_TRACE(run.recordText);
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
    EXPECT_FALSE(EntriesOf(run.record, "plexcore").empty());
    EXPECT_TRUE(run.recordText.find("plexcore none") != std::string::npos);
    EXPECT_EQ(run.calls, Lines());
    EXPECT_EQ(WindowMessages(run.record, "login"), Messages());
    EXPECT_EQ(WindowMessages(run.record, "portal"), Messages());
    ASSERT_GE(run.log.size(), everyHandler.size());
    EXPECT_EQ(Lines(run.log.begin(), run.log.begin() + everyHandler.size()), everyHandler);
    EXPECT_EQ(Since(run.log, everyHandler.size()), ending.log);
    EXPECT_EQ(EntriesOf(run.record, "box").size(), 1u);
  }
}

}  // namespace
