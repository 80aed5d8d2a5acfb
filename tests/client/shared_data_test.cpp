/*
 * Tests a shared-data double that answers the client's calls from a settings file named by
 * PLEXCORE_DOUBLE_CONFIG and writes one line per call to a call log. Each test notes the log's
 * size first, then compares the answers with the settings and the calls logged since that mark,
 * through CallsSince. Exports are checked by plain name. The null and unreadable launch-record
 * modes run in child processes, because the double reads its settings only once per process.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "launch_data.h"
#include "launch_record.h"
#include "shared_data.h"
#include "test_folder.h"

namespace {

// The double reads its settings once per process, at its first call, so every test here
// that calls it shares this one configuration.
struct DoubleSettings {
  TestFolder folder;
  // Default member initializers run in declaration order, so both paths are built after `folder`
  // exists.
  std::wstring callLog = JoinPath(folder.Path(), L"calls.txt");
  std::wstring config = JoinPath(folder.Path(), L"plexcore.ini");

  DoubleSettings() {
    // portal_wnd is given in decimal and the other windows in hex; the tests expect both forms
    // back as window handles, and this network_delay_port as a port of 0.
    std::string text =
        "# shared-data double for client_shared_data_test\n"
        "call_log=" + Narrow(callLog) + "\n"
        "version=1801\n"
        "full_screen=1\n"
        "launch=record\n"
        "host=stream-7.example.test\n"
        "access=0123456789abcdef0123456789ABCDEF\n"
        "control_port=47998\n"
        "video_port=47999\n"
        "audio_port=48000\n"
        "network_delay_port=0x10000\n"
        "cursor_push_port=48002\n"
        "halvane_wnd=0x10020\n"
        "kestrio_wnd=0x10030\n"
        "portal_wnd=65600\n"
        "login_wnd=0x10050\n";
    EXPECT_TRUE(WriteWholeFile(config, text));
    // The variable must be set before the double's first call, because that call is when it reads
    // its settings.
    SetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", config.c_str());
  }
};

DoubleSettings& Settings() {
  // The function-local static is built on the first call, so each test calls Settings() before any
  // call into the double.
  static DoubleSettings settings;
  return settings;
}

// Lines the double has recorded since `from` bytes of its call log.
std::vector<std::string> CallsSince(size_t from) {
  std::string log = ReadWholeFile(Settings().callLog);
  std::vector<std::string> lines;
  // `from` must be the offset where a line starts; a last line without a newline is still
  // returned.
  for (size_t start = from; start < log.size();) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Counted in bytes, the unit CallsSince takes as its starting offset.
size_t CallLogSize() { return ReadWholeFile(Settings().callLog).size(); }

// The handle values are only compared and never used as real windows.
HWND Window(uintptr_t number) { return reinterpret_cast<HWND>(number); }

TEST(SharedDataDoubleTest, StreamingClientCallsAnswerFromTheSettings) {
  Settings();
  size_t mark = CallLogSize();
  EXPECT_EQ(GetInternalVersion(), PLEXCORE_INTERFACE_VERSION);
  EXPECT_EQ(GetFullScreen2(), 1);
  EXPECT_EQ(GetHalvaneWnd(), Window(0x10020));
  EXPECT_EQ(GetKestrioWnd(), Window(0x10030));
  // Reading back the handle just set shows that the double keeps it.
  SetKestrioWnd(Window(0x2345));
  EXPECT_EQ(GetKestrioWnd(), Window(0x2345));

  // The double logs the scratch argument as "buffer".
  unsigned char scratch[LAUNCH_DATA_SIZE] = {};
  const unsigned char* record = GetKestrioData(scratch);
  ASSERT_NE(record, nullptr);
  // The port is stored little-endian at byte offset 96: 47998 is 0xBB7E, stored as 7E BB, followed
  // by two zero bytes.
  const unsigned char controlPortBytes[] = {0x7E, 0xBB, 0x00, 0x00};  // 47998
  EXPECT_EQ(memcmp(record + 96, controlPortBytes, 4), 0);
  // The host sits at the start of the record, with its terminator.
  EXPECT_EQ(memcmp(record, "stream-7.example.test\0", 22), 0);

  ClientLaunchData data;
  ASSERT_TRUE(LoadClientLaunchData(&data, record));
  char host[LAUNCH_HOST_SIZE];
  char access[LAUNCH_ACCESS_SIZE];
  LaunchDataHost(data, host);
  LaunchDataAccessString(data, access);
  EXPECT_STREQ(host, "stream-7.example.test");
  // Equality with the 32-character text means the access field is read as 32 bytes with no
  // terminator.
  EXPECT_EQ(std::string(access, sizeof access), "0123456789abcdef0123456789ABCDEF");
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_CONTROL), 47998);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_VIDEO), 47999);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_AUDIO), 48000);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_NETWORK_DELAY), 0);
  EXPECT_EQ(LaunchDataPort(data, LAUNCH_PORT_CURSOR_PUSH), 48002);
  EXPECT_EQ(LaunchDataFullScreenFlag(data), 1u);

  EXPECT_EQ(CallsSince(mark), (std::vector<std::string>{
                                  "GetInternalVersion",
                                  "GetFullScreen2",
                                  "GetHalvaneWnd",
                                  "GetKestrioWnd",
                                  "SetKestrioWnd 0x2345",
                                  "GetKestrioWnd",
                                  "GetKestrioData buffer",
                              }));
}

TEST(SharedDataDoubleTest, ServerMessageIsKeptForTheLauncher) {
  Settings();
  size_t mark = CallLogSize();
  // The message has quotes, a newline and a backslash, to check how the call log escapes them.
  const char text[] = "maintenance at \"22:00\"\nsee C:\\notice";
  // 36 is strlen(text), as the logged line shows.
  SetMsgLen(static_cast<int>(strlen(text)));
  SetChmsg(text);
  std::vector<char> buffer(PLEXCORE_MESSAGE_BUFFER_SIZE, 0);
  GetChMsg(buffer.data());
  EXPECT_STREQ(buffer.data(), text);

  // The log escapes quotes, newlines and backslashes, so each call stays on one line.
  EXPECT_EQ(CallsSince(mark), (std::vector<std::string>{
                                  "SetMsgLen 36",
                                  "SetChmsg \"maintenance at \\\"22:00\\\"\\nsee C:\\\\notice\"",
                                  "GetChMsg buffer",
                              }));
}

TEST(SharedDataDoubleTest, RemoteDesktopFunctionsAreBoundByName) {
  Settings();
  size_t mark = CallLogSize();
  // The functions are bound by name with GetProcAddress; loading the library takes a reference
  // that FreeLibrary releases afterwards.
  HMODULE library = LoadLibraryW(PLEXCORE_LIBRARY_NAME);
  ASSERT_NE(library, nullptr);
  auto setWindow = reinterpret_cast<SetOstraClientWndFn>(
      GetProcAddress(library, PLEXCORE_SET_OSTRA_CLIENT_WND));
  auto setStatus = reinterpret_cast<SetLoginedStatusFn>(
      GetProcAddress(library, PLEXCORE_SET_LOGINED_STATUS));
  auto portal = reinterpret_cast<GetPortalWndFn>(GetProcAddress(library, PLEXCORE_GET_PORTAL_WND));
  auto login = reinterpret_cast<GetLoginOperateWndFn>(
      GetProcAddress(library, PLEXCORE_GET_LOGIN_OPERATE_WND));
  ASSERT_NE(setWindow, nullptr);
  ASSERT_NE(setStatus, nullptr);
  ASSERT_NE(portal, nullptr);
  ASSERT_NE(login, nullptr);

  setWindow(2, Window(0x1234));
  setStatus(2, 3);
  EXPECT_EQ(portal(), Window(65600));
  EXPECT_EQ(login(), Window(0x10050));
  // A null window is logged as 0x0.
  setWindow(5, nullptr);
  setStatus(5, 1);
  FreeLibrary(library);

  EXPECT_EQ(CallsSince(mark), (std::vector<std::string>{
                                  "SetOstraClientWnd 2 0x1234",
                                  "SetLoginedStatus 2 3",
                                  "GetPortalWnd",
                                  "GetLoginOperateWnd",
                                  "SetOstraClientWnd 5 0x0",
                                  "SetLoginedStatus 5 1",
                              }));
}

TEST(SharedDataDoubleTest, ExportsCarryPlainNames) {
  // GetModuleHandleW finds the library only while this process already has it loaded, and it takes
  // no reference to release.
  HMODULE library = GetModuleHandleW(PLEXCORE_LIBRARY_NAME);
  ASSERT_NE(library, nullptr);
  const char* names[] = {
      "GetInternalVersion", "GetFullScreen2", "GetHalvaneWnd",     "SetKestrioWnd",
      "GetKestrioWnd",      "GetKestrioData", "SetMsgLen",         "SetChmsg",
      "GetChMsg",           "SetOstraClientWnd", "SetLoginedStatus", "GetPortalWnd",
      "GetLoginOperateWnd",
  };
  for (const char* name : names) EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  // Export names are matched exactly: a leading underscore or a change of letter case finds
  // nothing.
  const char* decorated[] = {"_GetInternalVersion", "GetChmsg", "SetChMsg"};
  for (const char* name : decorated) EXPECT_EQ(GetProcAddress(library, name), nullptr) << name;
}

// In a fresh process (the double reads its settings once per process): the launch record
// modes, and a settings line the double does not know, which it reports first.
// Exit codes: 0 as expected, 1 wrong pointer, 2 wrong call log.
void ExitWithLaunchModeOutcome(const std::wstring& config, const std::wstring& callLog,
                               const unsigned char* expected) {
  // Runs in the child process, so the double reads this config at its first call there.
  SetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", config.c_str());
  unsigned char scratch[LAUNCH_DATA_SIZE] = {};
  if (GetKestrioData(scratch) != expected) exit(1);
  std::string log = ReadWholeFile(callLog);
  // The unknown key is logged before the first call's line, and the call itself is still answered.
  if (log != "config-problem unknown key: colour=blue\nGetKestrioData buffer\n") {
    fprintf(stderr, "call log: [%s]\n", log.c_str());
    exit(2);
  }
  exit(0);
}

TEST(SharedDataDoubleDeathTest, LaunchRecordCanBeNullOrUnreadable) {
  struct Case {
    const char* mode;
    const unsigned char* pointer;
  } cases[] = {{"null", nullptr}, {"invalid", reinterpret_cast<const unsigned char*>(0x10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestFolder folder;
    std::wstring config = JoinPath(folder.Path(), L"plexcore.ini");
    std::wstring callLog = JoinPath(folder.Path(), L"calls.txt");
    ASSERT_TRUE(WriteWholeFile(config, "call_log=" + Narrow(callLog) + "\nlaunch=" + c.mode +
                                           "\ncolour=blue\n"));
    // EXPECT_EXIT runs the function in a child process, so the double's once-per-process settings
    // reading sees this case's config.
    EXPECT_EXIT(ExitWithLaunchModeOutcome(config, callLog, c.pointer),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
