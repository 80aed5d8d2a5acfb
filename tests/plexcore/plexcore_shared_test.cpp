// The shared-data double keeps one set of values for all processes of a session, as the real
// library does for the programs of the suite: this test process and plexcore_peer.exe store
// and read each other's values, and a session with another settings file sees none of them.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "launcher_side.h"
#include "plexcore_peer.h"
#include "process_runner.h"
#include "shared_data.h"
#include "sibling_program.h"
#include "test_folder.h"
#include "text_lines.h"

namespace {

HWND Window(uintptr_t number) { return reinterpret_cast<HWND>(number); }

std::string Hex(uintptr_t number) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(number));
  return text;
}

struct Session {
  TestFolder folder;
  std::wstring config = JoinPath(folder.Path(), L"plexcore.ini");
  std::wstring calls = JoinPath(folder.Path(), L"calls.txt");

  explicit Session(const std::string& settings) {
    EXPECT_TRUE(WriteWholeFile(config, settings + "call_log=" + Narrow(calls) + "\n"));
  }
};

// This process's session: the double reads its settings at its first call.
Session& OwnSession() {
  static Session session("halvane_wnd=0x111\nkestrio_wnd=0x333\nportal_wnd=0x222\nlogin_wnd=0x444\n");
  return session;
}

// The double beside the test, bound by name as the launcher binds it.
struct Double {
  HMODULE module = nullptr;
  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
  }
};

const Double& Library() {
  static Double library = [] {
    SetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", OwnSession().config.c_str());
    Double loaded;
    loaded.module = LoadLibraryW(ProgramBesideSelf(PLEXCORE_LIBRARY_NAME).c_str());
    return loaded;
  }();
  return library;
}

// Runs plexcore_peer.exe in the session of `config`; its "name=value" lines for "read".
std::map<std::string, std::string> RunPeer(const std::wstring& config, const wchar_t* command) {
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"plexcore_peer.exe");
  request.args = {command};
  request.env = {{L"PLEXCORE_DOUBLE_CONFIG", config}};
  request.captureStdout = true;
  ChildProcess peer;
  std::string error;
  std::map<std::string, std::string> values;
  if (!peer.Start(request, &error)) {
    ADD_FAILURE() << error;
    return values;
  }
  EXPECT_EQ(peer.WaitExit(30000), std::optional<DWORD>(0)) << "plexcore_peer.exe " << Narrow(command);
  std::string output = peer.Output();
  for (const std::string& line : NonEmptyLines(output)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

TEST(PlexcoreSharedTest, ValuesStoredByOneProcessAreReadByAnother) {
  const Double& library = Library();
  ASSERT_NE(library.module, nullptr);
  auto setHalvane = library.Get<SetLauncherWndFn>(PLEXCORE_DOUBLE_SET_HALVANE_WND);
  auto setPortal = library.Get<SetLauncherWndFn>(PLEXCORE_DOUBLE_SET_PORTAL_WND);
  auto setLogin = library.Get<SetLauncherWndFn>(PLEXCORE_DOUBLE_SET_LOGIN_OPERATE_WND);
  auto getOstraWnd = library.Get<GetOstraClientWndFn>(PLEXCORE_DOUBLE_GET_OSTRA_CLIENT_WND);
  auto getStatus = library.Get<GetLoginedStatusFn>(PLEXCORE_DOUBLE_GET_LOGINED_STATUS);
  auto setKestrio = library.Get<void(__cdecl*)(HWND)>("SetKestrioWnd");
  auto getKestrio = library.Get<GetLauncherWndFn>("GetKestrioWnd");
  auto setMessage = library.Get<void(__cdecl*)(const char*)>("SetChmsg");
  auto getMessage = library.Get<void(__cdecl*)(char*)>("GetChMsg");
  auto setOstraWnd = library.Get<SetOstraClientWndFn>("SetOstraClientWnd");
  auto setStatus = library.Get<SetLoginedStatusFn>("SetLoginedStatus");
  for (void* function : {reinterpret_cast<void*>(setHalvane), reinterpret_cast<void*>(setPortal),
                         reinterpret_cast<void*>(setLogin), reinterpret_cast<void*>(getOstraWnd),
                         reinterpret_cast<void*>(getStatus), reinterpret_cast<void*>(setKestrio),
                         reinterpret_cast<void*>(getKestrio), reinterpret_cast<void*>(setMessage),
                         reinterpret_cast<void*>(getMessage), reinterpret_cast<void*>(setOstraWnd),
                         reinterpret_cast<void*>(setStatus)}) {
    ASSERT_NE(function, nullptr);
  }

  // Nothing stored yet: the other process answers from the settings file.
  std::map<std::string, std::string> before = RunPeer(OwnSession().config, L"read");
  EXPECT_EQ(before["halvane"], "0x111");
  EXPECT_EQ(before["kestrio"], "0x333");
  EXPECT_EQ(before["portal"], "0x222");
  EXPECT_EQ(before["login"], "0x444");
  EXPECT_EQ(before["message"], "");
  EXPECT_EQ(before["ostra0"], "0x0");

  // Stored here, read there; slots outside 0 to 5 keep nothing.
  setHalvane(Window(0xA1));
  setPortal(Window(0xA2));
  setLogin(Window(0xA3));
  setKestrio(Window(0xA4));
  setMessage("from the test");
  setOstraWnd(0, Window(0xA5));
  setStatus(0, 2);
  setOstraWnd(5, Window(0xA6));
  setStatus(5, 1);
  setOstraWnd(6, Window(0xA7));
  setStatus(6, 3);
  setOstraWnd(-1, Window(0xA8));
  setStatus(-1, 3);
  std::map<std::string, std::string> after = RunPeer(OwnSession().config, L"read");
  std::map<std::string, std::string> expected = {
      {"halvane", "0xa1"}, {"kestrio", "0xa4"}, {"portal", "0xa2"}, {"login", "0xa3"},
      {"message", "from the test"},
      {"ostra-1", "0x0"}, {"status-1", "0"},
      {"ostra0", "0xa5"}, {"status0", "2"},
      {"ostra1", "0x0"}, {"status1", "0"}, {"ostra2", "0x0"}, {"status2", "0"},
      {"ostra3", "0x0"}, {"status3", "0"}, {"ostra4", "0x0"}, {"status4", "0"},
      {"ostra5", "0xa6"}, {"status5", "1"},
      {"ostra6", "0x0"}, {"status6", "0"},
  };
  EXPECT_EQ(after, expected);

  // Stored there, read here.
  RunPeer(OwnSession().config, L"store");
  EXPECT_EQ(getKestrio(), Window(kPeerStores.kestrioWnd));
  std::vector<char> message(PLEXCORE_MESSAGE_BUFFER_SIZE, 0);
  getMessage(message.data());
  EXPECT_STREQ(message.data(), kPeerStores.message);
  EXPECT_EQ(getOstraWnd(kPeerStores.slot), Window(kPeerStores.ostraWnd));
  EXPECT_EQ(getStatus(kPeerStores.slot), kPeerStores.status);

  // Every process's calls went to the one call log; the launcher's side is not recorded.
  std::string calls = ReadWholeFile(OwnSession().calls);
  EXPECT_NE(calls.find("SetOstraClientWnd 6 0xa7\nSetLoginedStatus 6 3\n"), std::string::npos)
      << calls;
  EXPECT_NE(calls.find("SetOstraClientWnd " + std::to_string(kPeerStores.slot) + " " +
                       Hex(kPeerStores.ostraWnd) + "\n"),
            std::string::npos)
      << calls;
  EXPECT_EQ(calls.find("SetHalvaneWnd"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("GetOstraClientWnd"), std::string::npos) << calls;
}

TEST(PlexcoreSharedTest, ASessionWithOtherSettingsSharesNothing) {
  const Double& library = Library();
  ASSERT_NE(library.module, nullptr);
  library.Get<void(__cdecl*)(HWND)>("SetKestrioWnd")(Window(0xB1));
  library.Get<SetOstraClientWndFn>("SetOstraClientWnd")(3, Window(0xB2));

  // This process keeps its session's values alive while the other session reads.
  Session other("kestrio_wnd=0x999\n");
  std::map<std::string, std::string> values = RunPeer(other.config, L"read");
  EXPECT_EQ(values["kestrio"], "0x999");
  EXPECT_EQ(values["halvane"], "0x0");
  EXPECT_EQ(values["ostra3"], "0x0");
}

}  // namespace
