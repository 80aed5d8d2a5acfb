// Kestrio.exe from outside, under Wine on an X display: started by the launcher double (or by
// the test in the launcher's place) against the stream-host double, observed through the
// launcher's record, the host's record, the client's log, its message boxes and what the screen
// shows. Every case starts real processes, so they run one after another in this one program.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "box_watcher.h"
#include "control_packet.h"
#include "kestrio_run.h"
#include "kestrio_test_settings.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "render_harness.h"
#include "sibling_program.h"
#include "test_folder.h"
#include "text_lines.h"

namespace {

const char kConnectFailedPrefix[] = u8"连接服务器失败, 请检查网络(0x";
const char kWrongVersionText[] = u8"客户端文件错误，请从主程序启动客户端！";
const char kNoLauncherText[] = u8"参数错误，请重新连接！";
const char kCaption[] = u8"提示";

// Notices the test posts to the launcher double's window to release a script step.
const WPARAM kTriggerQuit = 0x7001;
const WPARAM kTriggerDrop = 0x7002;

typedef std::vector<std::pair<long long, long long>> NoticeList;

// The launcher's notices without the one for the client's own 6 Mbit/s request after the
// first key frame, which comes or not depending on how soon the frame came after the start,
// and without the reports a running client sends every second or two.
NoticeList LauncherNotices(const std::vector<RecordEntry>& record) {
  NoticeList notices;
  for (const auto& notice : RecordedNotices(record)) {
    if (notice.first != CLIENT_NOTICE_OWN_BITRATE &&
        !IsPeriodicReport(static_cast<WPARAM>(notice.first)))
      notices.push_back(notice);
  }
  return notices;
}

// A clip for the host double to stream, and what the client logs when it opens its decoder.
struct StreamCase {
  const char* name;
  const wchar_t* clip;
  const char* decoderLine;  // what the client logs when it opens its decoder
};

class KestrioE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the ANSI code page is 936";
    // Every run starts without what an earlier one stored: a game mode or bitrate restored
    // for the same server would add its own options and notices.
    DeleteFileW(JoinPath(ClientLog::Folder(), L"Kestrio.ini").c_str());
  }

  std::wstring PathOf(const wchar_t* name) const { return JoinPath(folder_.Path(), name); }

  void StartHost(const std::vector<std::wstring>& args) {
    std::string error;
    ASSERT_TRUE(host_.Start(args, &error)) << error;
    settings_.UseHost(host_);
  }

  // The launcher runs `script` against the host's settings; the session ends by kSessionMs.
  void StartLauncher(LauncherSession* launcher, const std::string& script,
                     const std::vector<std::wstring>& clientEnvironment = {}) {
    std::string error;
    ASSERT_TRUE(launcher->Start(settings_, script, kSessionMs, &error, clientEnvironment)) << error;
  }

  // The options the host recorded, in order, as "option=O value=V", leaving out the client's
  // own 6 Mbit/s request after the first key frame (sent or not, depending on how soon the
  // frame came after the start).
  std::vector<std::string> Options() const {
    std::vector<std::string> options;
    for (const std::string& line : host_.Lines("option")) {
      size_t at = line.find("option=");
      std::string option = line.substr(at, line.find(" check=") - at);
      if (option != "option=3 value=6000000") options.push_back(option);
    }
    return options;
  }

  // The host recorded the client's one quit option (6, value 0), the shut-down's farewell,
  // last, after `before`; it may record it a moment after the client has ended.
  void ExpectQuitOptionLast(const char* why, const std::vector<std::string>& before = {}) {
    EXPECT_TRUE(WaitUntil(
        [&] {
          std::vector<std::string> options = Options();
          return !options.empty() && options.back() == "option=6 value=0";
        },
        5000))
        << why;
    Sleep(300);
    std::vector<std::string> expected = before;
    expected.push_back("option=6 value=0");
    EXPECT_EQ(Options(), expected) << why << "\n" << host_.RecordText().substr(0, 3000);
  }

  TestFolder folder_;
  HostDouble host_;
  PlexcoreSettings settings_;
};

// --- The program carries its icon as resource 110.
TEST(KestrioProgramTest, IconResource110) {
  HMODULE program = LoadLibraryExW(ProgramBesideSelf(L"Kestrio.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  EXPECT_NE(FindResourceW(program, MAKEINTRESOURCEW(110), MAKEINTRESOURCEW(14)), nullptr)  // RT_GROUP_ICON
      << "no icon group 110";
  HICON icon = static_cast<HICON>(
      LoadImageW(program, MAKEINTRESOURCEW(110), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
  FreeLibrary(program);
}

// --- The stream shows, and the launcher's quit command ends the client in order.

// The timer-resolution requests the test build noted (TIMER_RECORD_ENV_VAR), each as
// "begin ms=1 result=0" and the performance counter (microseconds) at the system's answer.
struct TimerRequest {
  std::string request;
  unsigned long long us;
};

// A record line's text before " us=" and the performance counter (microseconds) after it; false
// when it has none.
bool ReadUs(const std::string& line, std::string* before, unsigned long long* us) {
  const size_t at = line.find(" us=");
  if (at == std::string::npos) return false;
  *before = line.substr(0, at);
  *us = strtoull(line.c_str() + at + 4, nullptr, 10);
  return true;
}

std::vector<TimerRequest> TimerRequests(const std::wstring& record) {
  std::vector<TimerRequest> requests;
  TimerRequest request;
  for (const std::string& line : NonEmptyLines(ReadWholeFile(record))) {
    if (ReadUs(line, &request.request, &request.us)) requests.push_back(request);
  }
  return requests;
}

// The counter (microseconds) at which the host had the client's first control packet; 0 when
// none is recorded.
unsigned long long FirstPacketUs(const HostDouble& host) {
  const std::vector<std::string> packets = host.Lines("packet");
  std::string packet;
  unsigned long long us = 0;
  return !packets.empty() && ReadUs(packets[0], &packet, &us) ? us : 0;
}

class StreamRunTest : public KestrioE2eTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamRunTest, PatternShowsAndQuitCommandEndsTheClient) {
  ASSERT_NO_FATAL_FAILURE(StartHost(LoopingClip(GetParam().clip)));
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  const std::wstring timerRecord = PathOf(L"timer.txt");
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher,
                                        "on=notify:0x1003:0 command=2\n"
                                        "on=notify:0x7001 command=0x1003\n",
                                        {L"" TIMER_RECORD_ENV_VAR L"=" + timerRecord}));
  DWORD pid = launcher.ClientPid();
  ASSERT_NE(pid, 0u);
  HWND window = FindClientWindow(pid, true, 60000);
  ASSERT_NE(window, nullptr) << "the streaming window never showed";

  std::vector<double> shares;
  bool shown = WaitUntil([&] { return BarsShown(window, &shares); }, 30000);
  EXPECT_TRUE(shown) << "bar shares " << SharesText(shares);
  // Wine's DXVA2 lists no decoders: the probe leaves hardware decoding off.
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Norvex\xFF08SW-AVC\xFF09");
  RECT client = {};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN)) << "full screen";
  EXPECT_EQ(client.bottom, GetSystemMetrics(SM_CYSCREEN));

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  const NoticeList expected = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED},
                               {kTriggerQuit, 0},
                               {CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED}};
  EXPECT_EQ(LauncherNotices(run.record), expected);
  EXPECT_TRUE(EntriesOf(run.record, "box").empty());

  // The client offered no HEVC (no hardware decoding) and opened the decoder for what the host
  // streams, in software.
  ExpectQuitOptionLast("the host hears the client's quit");
  std::vector<std::string> starts = host_.Lines("start");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts[0].find(" hevc=0 "), std::string::npos) << starts[0];
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, GetParam().decoderLine), 1u) << logText;
  EXPECT_EQ(Occurrences(logText, "start SW-avc decoder "), 1u) << logText;

  // The timer resolution raised to 1 ms before the stream core sent the host anything, and given
  // back once by the shut-down.
  std::vector<TimerRequest> requests = TimerRequests(timerRecord);
  std::vector<std::string> kinds;
  for (const TimerRequest& request : requests) kinds.push_back(request.request);
  EXPECT_EQ(kinds, (std::vector<std::string>{"begin ms=1 result=0", "end ms=1 result=0"}))
      << ReadWholeFile(timerRecord);
  unsigned long long firstPacketUs = FirstPacketUs(host_);
  ASSERT_NE(firstPacketUs, 0u) << host_.RecordText().substr(0, 3000);
  if (!requests.empty()) {
    printf("timer resolution raised %.3f ms before the host had the first control packet\n",
           (static_cast<double>(firstPacketUs) - static_cast<double>(requests[0].us)) / 1000.0);
    EXPECT_LT(requests[0].us, firstPacketUs) << "raised after the stream core started";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, StreamRunTest,
    ::testing::Values(StreamCase{"H264", L"testpattern_h264.264", "start HW-avc decoder "},
                      StreamCase{"Hevc", L"testpattern_hevc.265", "start HW-hevc decoder "}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// --- The test in the launcher's place: the order of notice and window, and mouse input.

// Notes when the client's streaming window is first seen visible, looking every millisecond.
// (Wine delivers no show events of other processes' windows to a test.) The notice's post time
// must not be later than that; a client that shows its window first is caught unless it posts
// the notice within the same millisecond.
class VisibilityWatcher {
 public:
  explicit VisibilityWatcher(DWORD pid) : thread_([this, pid] { Run(pid); }) {}
  ~VisibilityWatcher() {
    stop_ = true;
    thread_.join();
  }
  HWND Window() const { return window_; }
  DWORD VisibleAt() const { return visibleAt_; }  // 0 until seen

 private:
  void Run(DWORD pid) {
    timeBeginPeriod(1);
    while (!stop_ && visibleAt_ == 0) {
      HWND window = FindClientWindow(pid, false, 0);
      if (window != nullptr && IsWindowVisible(window)) {
        visibleAt_ = GetTickCount();
        window_ = window;
      }
      Sleep(1);
    }
    timeEndPeriod(1);
  }

  std::atomic<bool> stop_{false};
  std::atomic<HWND> window_{nullptr};
  std::atomic<DWORD> visibleAt_{0};
  std::thread thread_;
};

TEST_F(KestrioE2eTest, StartedNoticeBeforeTheWindowAccessStringAndMouseInputPackets) {
  ASSERT_NO_FATAL_FAILURE(StartHost(LoopingClip(L"testpattern_h264.264")));
  LauncherStandIn launcher;
  settings_.halvaneWnd = launcher.Window();
  // An access string that fills its field has no terminator: all 32 bytes, and nothing after
  // them, reach the host.
  settings_.access = "0123456789abcdefghijklmnopqrstuv";
  ChildProcess client;
  std::string error;
  ASSERT_TRUE(StartClientDirectly(folder_.Path(), settings_, &client, &error)) << error;
  VisibilityWatcher visibility(client.Pid());
  BoxWatcher boxes(client.Pid());

  ASSERT_TRUE(WaitUntil([&] { return visibility.VisibleAt() != 0; }, 60000))
      << "the streaming window never showed";
  HWND window = visibility.Window();
  ASSERT_TRUE(launcher.WaitForEventNotices(1, 10000));
  std::vector<ReceivedNotice> notices = launcher.EventNotices();
  EXPECT_EQ(notices[0].code, static_cast<WPARAM>(CLIENT_NOTICE_STATE));
  EXPECT_EQ(notices[0].value, static_cast<LPARAM>(CLIENT_STATE_STARTED));
  EXPECT_LE(notices[0].postedAt, visibility.VisibleAt()) << "started notice after the window showed";

  std::vector<std::string> starts = host_.Lines("start");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts[0].find(" access=303132333435363738396162636465666768696a6b6c6d6e6f707172737475"
                           "76 check=ok"),
            std::string::npos)
      << starts[0];

  // Mouse messages as the window receives them, and the exact packets the host must get.
  struct MouseCase {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* hex;
  } mouse[] = {
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 200), "060200000011000000050700000001006400c8"},
      {WM_LBUTTONUP, 0, MAKELPARAM(100, 200), "060200000011000000050800000001006400c8"},
      {WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 9), "06020000001100000005070000000300070009"},
      {WM_RBUTTONUP, 0, MAKELPARAM(7, 9), "06020000001100000005080000000300070009"},
      {WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1279, 1023), "06020000001100000005070000000204ff03ff"},
      {WM_MBUTTONUP, 0, MAKELPARAM(1279, 1023), "06020000001100000005080000000204ff03ff"},
      {WM_MOUSEMOVE, 0, MAKELPARAM(640, 360), "0602000000110000000908000000028001680000000000"},
      // The wheel packet goes with 19 of its 20 bytes.
      {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(640, 360), "0602000000120000000a090000000078007800"},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKELPARAM(640, 360),
       "0602000000120000000a09000000ff88ff8800"},
  };
  for (const MouseCase& m : mouse) {
    ASSERT_TRUE(PostMessageW(window, m.message, m.wParam, m.lParam));
  }
  std::vector<std::string> wanted;
  for (const MouseCase& m : mouse) wanted.push_back(m.hex);
  // The packets arrive in the order the messages were posted; moves of the real pointer over
  // the window may come in between.
  auto inOrder = [&] {
    size_t next = 0;
    for (const std::string& hex : host_.PacketHexes()) {
      if (next < wanted.size() && hex == wanted[next]) ++next;
    }
    return next;
  };
  EXPECT_TRUE(WaitUntil([&] { return inOrder() == wanted.size(); }, 10000))
      << "only the first " << inOrder() << " packets arrived in order:\n"
      << host_.RecordText().substr(0, 4000);

  ASSERT_TRUE(PostMessageW(window, WM_CLIENT_COMMAND, CLIENT_COMMAND_QUIT, 0));
  EXPECT_EQ(client.WaitExit(30000), std::optional<DWORD>(0));
  // A loaded machine may also bring the frame watch's or the network watch's notice, and the
  // client's own bitrate request after a first key frame that came late; what this run must
  // show is exactly one start and one stop, in that order.
  auto stateNotices = [&] {
    std::vector<ReceivedNotice> states;
    for (const ReceivedNotice& notice : launcher.EventNotices()) {
      if (notice.code == static_cast<WPARAM>(CLIENT_NOTICE_STATE)) states.push_back(notice);
    }
    return states;
  };
  ASSERT_TRUE(WaitUntil([&] { return stateNotices().size() >= 2; }, 5000));
  for (const ReceivedNotice& notice : launcher.EventNotices()) {
    EXPECT_TRUE(notice.code == static_cast<WPARAM>(CLIENT_NOTICE_STATE) ||
                notice.code == static_cast<WPARAM>(CLIENT_NOTICE_FRAME_LOSS) ||
                notice.code == static_cast<WPARAM>(CLIENT_NOTICE_BAD_NETWORK) ||
                notice.code == static_cast<WPARAM>(CLIENT_NOTICE_OWN_BITRATE))
        << "unexpected notice 0x" << std::hex << notice.code;
  }
  notices = stateNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].value, static_cast<LPARAM>(CLIENT_STATE_STOPPED));
  EXPECT_TRUE(boxes.Boxes().empty());
}

// --- Without a launcher window the client says so and then runs normally; closing its window
// stops it once.
TEST_F(KestrioE2eTest, NoLauncherWindowBoxThenANormalRun) {
  ASSERT_NO_FATAL_FAILURE(StartHost(LoopingClip(L"testpattern_h264.264")));
  ChildProcess client;
  std::string error;
  ASSERT_TRUE(StartClientDirectly(folder_.Path(), settings_, &client, &error)) << error;
  BoxWatcher boxes(client.Pid());

  HWND window = FindClientWindow(client.Pid(), true, 60000);
  ASSERT_NE(window, nullptr);
  std::vector<BoxRecord> seen = boxes.Boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].CaptionUtf8(), kCaption);
  EXPECT_EQ(seen[0].TextUtf8(), kNoLauncherText);
  EXPECT_EQ(seen[0].owner, FindClientWindow(client.Pid(), false, 0)) << "owned by the window";
  EXPECT_EQ(seen[0].answered, IDOK);

  std::vector<double> shares;
  EXPECT_TRUE(WaitUntil([&] { return BarsShown(window, &shares); }, 30000))
      << "bar shares " << SharesText(shares);

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(client.WaitExit(30000), std::optional<DWORD>(0));
  ExpectQuitOptionLast("one shut-down, one quit option");
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// --- A quit that arrives while a start-up box waits for the user (its modal loop dispatches
// the command) ends the start: nothing more is started, and the process ends with 0.
TEST_F(KestrioE2eTest, QuitDuringAStartBoxStartsNothingMore) {
  ASSERT_NO_FATAL_FAILURE(StartHost(LoopingClip(L"testpattern_h264.264")));
  ChildProcess client;
  std::string error;
  ASSERT_TRUE(StartClientDirectly(folder_.Path(), settings_, &client, &error)) << error;
  BoxWatchOptions leaveOpen;
  leaveOpen.answers = {0};
  BoxWatcher boxes(client.Pid(), leaveOpen);
  ASSERT_TRUE(boxes.WaitForBoxes(1, 60000));
  EXPECT_EQ(boxes.Boxes()[0].TextUtf8(), kNoLauncherText);
  HWND window = FindClientWindow(client.Pid(), false, 5000);
  ASSERT_NE(window, nullptr);

  ASSERT_TRUE(PostMessageW(window, WM_CLIENT_COMMAND, CLIENT_COMMAND_QUIT, 0));
  EXPECT_EQ(client.WaitExit(30000), std::optional<DWORD>(0));
  EXPECT_TRUE(host_.Lines("connect").empty()) << "the stream was started after the quit";
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// --- Starts that fail: what the launcher hears and the user sees, and how the process ends.

struct FailureCase {
  const char* name;
  int version;
  const char* launch;
  const wchar_t* hostReply;  // null: the host's default reply
  bool noticeToKestrioWnd;   // the start-failed notice goes to GetKestrioWnd's window
  const char* boxText;       // null: the connect-failure text, with `boxCode` when not null
  const char* boxCode;       // null: whatever the log line names
  bool boxOwned;
  bool windowMade;
};

class StartFailureTest : public KestrioE2eTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, NoticeBoxAndExitCodeZero) {
  const FailureCase& c = GetParam();
  std::vector<std::wstring> hostArgs;
  if (c.hostReply != nullptr) hostArgs = {L"--reply", c.hostReply};
  ASSERT_NO_FATAL_FAILURE(StartHost(hostArgs));
  LauncherStandIn kestrioWndStandIn;
  settings_.version = c.version;
  settings_.launch = c.launch;
  settings_.kestrioWnd = kestrioWndStandIn.Window();
  settings_.callLog = PathOf(L"calls.txt");
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  std::string error;
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, ""));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));

  const NoticeList startFailed = {{CLIENT_NOTICE_STATE, CLIENT_STATE_START_FAILED}};
  if (c.noticeToKestrioWnd) {
    EXPECT_TRUE(RecordedNotices(run.record).empty());
    ASSERT_TRUE(kestrioWndStandIn.WaitForNotices(1, 5000));
    std::vector<ReceivedNotice> notices = kestrioWndStandIn.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].value, static_cast<LPARAM>(CLIENT_STATE_START_FAILED));
  } else {
    EXPECT_EQ(RecordedNotices(run.record), startFailed);
    EXPECT_TRUE(kestrioWndStandIn.Notices().empty());
  }

  std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text("caption"), kCaption);
  EXPECT_EQ(boxes[0].Text("owner") != "null", c.boxOwned);
  std::string logText = log.NewText();
  if (c.boxText != nullptr) {
    EXPECT_EQ(boxes[0].Text("text"), c.boxText);
  } else {
    std::string code = c.boxCode != nullptr ? c.boxCode : "";
    if (code.empty()) {
      const std::string line = "LiStartConnection start failed, error code : 0x";
      size_t at = logText.find(line);
      ASSERT_NE(at, std::string::npos) << logText;
      code = logText.substr(at + line.size(), logText.find(' ', at + line.size()) - at - line.size());
    }
    EXPECT_EQ(boxes[0].Text("text"), std::string(kConnectFailedPrefix) + code + u8")。");
  }

  std::string calls = ReadWholeFile(PathOf(L"calls.txt"));
  EXPECT_EQ(calls.find("SetKestrioWnd") != std::string::npos, c.windowMade) << calls;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartFailureTest,
    ::testing::Values(
        FailureCase{"WrongVersion", 1800, "record", nullptr, true, kWrongVersionText, nullptr,
                    false, false},
        FailureCase{"HostRefusesTheStream", 1801, "record", L"token:fail", false, nullptr,
                    nullptr, true, true},
        FailureCase{"NoLaunchData", 1801, "null", nullptr, false, nullptr, "6001", true, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// --- A crash leaves its dump and ends the process, with no box and no hang.
TEST_F(KestrioE2eTest, CrashLeavesADumpInTheWorkingFolder) {
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  settings_.launch = "invalid";
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, ""));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_TRUE(EntriesOf(run.record, "timeout").empty());
  EXPECT_TRUE(EntriesOf(run.record, "box").empty());
  std::string dump = ReadWholeFile(PathOf(L"Kestrio.dmp"));
  ASSERT_GE(dump.size(), 4u);
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
}

// --- The launcher's commands: values out of range are logged, unknown codes and a repeated
// drop of the loading picture do nothing, game-mode requests are throttled; the host confirms
// the game mode and the bitrate, the launcher hears of both and the settings file keeps them.
TEST_F(KestrioE2eTest, LauncherCommandsTable) {
  ASSERT_NO_FATAL_FAILURE(StartHost(LoopingClip(L"testpattern_h264.264")));
  std::wstring settingsFile = JoinPath(ClientLog::Folder(), L"Kestrio.ini");
  DeleteFileW(settingsFile.c_str());
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  std::string error;
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher,
                                        "on=notify:0x1003:0 command=2\n"
                                        "command=2\n"
                                        "command=0x1004 value=4\n"
                                        "command=0x1005 value=5\n"
                                        "command=0x1234 value=1\n"
                                        "command=0 value=0\n"
                                        "after=3200 command=0x1004 value=3\n"
                                        "command=0x1004 value=2\n"
                                        "on=notify:0x1004:3 after=1100 command=0x1005 value=8\n"
                                        "on=notify:0x1005 after=300 command=0x1003\n"));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  EXPECT_EQ(EntriesOf(run.record, "command").size(), 10u);
  const NoticeList expected = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED},
                               {CLIENT_NOTICE_GAME_MODE, GAME_MODE_3D},
                               {CLIENT_NOTICE_BITRATE, 8000000},
                               {CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED}};
  EXPECT_EQ(LauncherNotices(run.record), expected);
  EXPECT_TRUE(EntriesOf(run.record, "box").empty());

  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "switch gamemode param error "), 1u) << logText;
  EXPECT_EQ(Occurrences(logText, "switch bitrate param error "), 1u);
  // The first game-mode request came more than 3000 ms after the start; the second within
  // 3000 ms of the first.
  EXPECT_EQ(Occurrences(logText, "succeed to switch game mode to 3D "), 1u);
  EXPECT_EQ(Occurrences(logText, "change bitrate: 8000000 "), 1u);
  ExpectQuitOptionLast("the game mode and the bitrate, then the quit",
                       {"option=11 value=3", "option=3 value=8000000"});
  std::string stored = ReadWholeFile(settingsFile);
  EXPECT_NE(stored.find("MouseMode=3"), std::string::npos) << stored;
  EXPECT_NE(stored.find("Quality=8"), std::string::npos) << stored;
}

// --- Keys typed into the streaming window: Ctrl+F5 asks the host for a key frame, and
// Ctrl+Shift+Enter quits.

TEST_F(KestrioE2eTest, CtrlF5RequestsAKeyFrameAndCtrlShiftEnterQuits) {
  // No video: the client asks for key frames only when told to.
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  // The window reads Ctrl and Shift from its key state, which the pointer's entering resets
  // (kestrio_run.h): the keys are typed once the window took it in.
  PointerToMidScreen();
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, ""));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return HostHeardMouseMove(host_); }, 10000))
      << "the streaming window did not take in the pointer's entering: no mouse move at the host";
  SetForegroundWindow(window);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 5000))
      << "the streaming window has no keyboard focus";

  auto idrRequests = [&] {
    size_t count = 0;
    for (const std::string& hex : host_.PacketHexes()) count += hex.rfind("0103", 0) == 0;
    return count;
  };
  EXPECT_EQ(idrRequests(), 0u);
  TypeKeys({{VK_CONTROL, true}, {VK_F5, true}, {VK_F5, false}, {VK_CONTROL, false}});
  EXPECT_TRUE(WaitUntil([&] { return idrRequests() == 1; }, 5000));
  TypeKeys({{VK_F5, true}, {VK_F5, false}});  // F5 alone asks for nothing

  TypeKeys({{VK_CONTROL, true}, {VK_SHIFT, true}, {VK_RETURN, true}, {VK_RETURN, false},
            {VK_SHIFT, false}, {VK_CONTROL, false}});
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  const NoticeList expected = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED},
                               {CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED}};
  EXPECT_EQ(LauncherNotices(run.record), expected);
  ExpectQuitOptionLast("Ctrl+Shift+Enter runs the shut-down");
  EXPECT_EQ(idrRequests(), 1u);
  if (HasFailure()) printf("the client's log:\n%s\n", log.NewText().c_str());
}

// --- Keys typed on the desktop reach the host through the keyboard hook.

// Hex of a keyboard packet (action, key) and of a special option (value 0) as the host
// records them.
std::string KeyHex(int action, int key) {
  char hex[64];
  snprintf(hex, sizeof hex, "0602000000120000000b%02x00000000%02x%02x000000", action, key & 0xff,
           (key >> 8) & 0xff);
  return hex;
}

std::string OptionHex(int option) {
  char hex[64];
  snprintf(hex, sizeof hex, "11020000001c00000005%02x%02x00000000", option & 0xff, option >> 8);
  return std::string(hex) + std::string(24, '0');
}

// The keyboard packets and special options the host received, in order.
std::vector<std::string> KeysAndOptions(const HostDouble& host) {
  std::vector<std::string> packets;
  for (const std::string& hex : host.PacketHexes()) {
    if (hex.rfind("0602000000120000000b", 0) == 0 || hex.rfind("1102", 0) == 0) {
      packets.push_back(hex);
    }
  }
  return packets;
}

TEST_F(KestrioE2eTest, TypedKeysArriveAsTheirPacketsInOrderAndCtrlShiftEscSendsItsOption) {
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, "on=notify:0x7001 command=0x1003\n"));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  // The started notice comes before the window shows; the hook is in since its creation.
  Sleep(500);

  TypeKeys({{'K', true}, {'K', false}, {'7', true}, {VK_SPACE, true}, {'7', false},
            {VK_SPACE, false}});
  // Ctrl+Shift+Esc twice within 3000 ms: both Esc downs reach the host, the option once. The
  // throttle counts from the client's start.
  Sleep(3500);
  for (int round = 0; round < 2; round++) {
    TypeKeys({{VK_LCONTROL, true}, {VK_LSHIFT, true}, {VK_ESCAPE, true}, {VK_ESCAPE, false},
              {VK_LSHIFT, false}, {VK_LCONTROL, false}});
  }
  std::vector<std::string> expected = {
      KeyHex(3, 'K'), KeyHex(4, 'K'), KeyHex(3, '7'), KeyHex(3, VK_SPACE), KeyHex(4, '7'),
      KeyHex(4, VK_SPACE)};
  for (int round = 0; round < 2; round++) {
    expected.push_back(KeyHex(3, VK_LCONTROL));
    expected.push_back(KeyHex(3, VK_LSHIFT));
    expected.push_back(KeyHex(3, VK_ESCAPE));
    if (round == 0) expected.push_back(OptionHex(SPECIAL_OPTION_CTRL_SHIFT_ESC));
    expected.push_back(KeyHex(4, VK_ESCAPE));
    expected.push_back(KeyHex(4, VK_LSHIFT));
    expected.push_back(KeyHex(4, VK_LCONTROL));
  }
  EXPECT_TRUE(WaitUntil([&] { return KeysAndOptions(host_).size() >= expected.size(); }, 10000));
  Sleep(300);
  EXPECT_EQ(KeysAndOptions(host_), expected);

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0)) << run.recordText;
}

// --- While the host holds back its answer to a game-mode switch for 10 s, keys typed meanwhile
// still reach it at once and in order. Under Wine a hook thread that is blocked only delays
// the keys (Windows would drop them and remove the hook), so the test measures each key's
// arrival at the host against the moment it was typed.
uint64_t CounterMicrosNow() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<uint64_t>(now.QuadPart / static_cast<double>(frequency.QuadPart) * 1e6);
}

TEST_F(KestrioE2eTest, KeysGoOnWhileAGameModeSwitchWaitsForTheHost) {
  const int kHeldMs = 10000;
  ASSERT_NO_FATAL_FAILURE(
      StartHost({L"--option11", L"echo,after:" + std::to_wstring(kHeldMs)}));
  LauncherSession launcher(folder_.Path());
  // The client waits 15 s for the reply here, so that the answer at 10 s still counts.
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher,
                                        "on=notify:0x1003:0 after=3500 command=0x1004 value=3\n"
                                        "on=notify:0x1004:3 command=0x1003\n",
                                        {L"KESTRIO_TEST_ENET_WAIT_MS=15000"}));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  ASSERT_TRUE(WaitUntil([&] { return !host_.Lines("option").empty(); }, 30000))
      << "the switch never reached the host";
  ASSERT_FALSE(host_.Lines("option-reply").empty());
  ASSERT_NE(host_.Lines("option-reply")[0].find(" held "), std::string::npos);

  const int kKeys = 20;
  std::vector<uint64_t> typedAt;
  for (int i = 0; i < kKeys; i++) {
    typedAt.push_back(CounterMicrosNow());
    TypeKeys({{static_cast<WORD>('A' + i), true}});
    TypeKeys({{static_cast<WORD>('A' + i), false}});
    Sleep(100);
  }
  // Each key down as the host received it, with the counter's time.
  std::vector<std::pair<std::string, uint64_t>> downs;
  EXPECT_TRUE(WaitUntil(
      [&] {
        downs.clear();
        for (const std::string& line : host_.Lines("packet")) {
          size_t bytes = line.find(" bytes=0602000000120000000b03");
          if (bytes == std::string::npos) continue;
          unsigned long long us = 0;
          sscanf(line.c_str() + line.find(" us=") + 4, "%llu", &us);
          downs.emplace_back(line.substr(bytes + 7, 40), us);
        }
        return downs.size() >= static_cast<size_t>(kKeys);
      },
      kHeldMs));
  ASSERT_EQ(downs.size(), static_cast<size_t>(kKeys));
  double slowestMs = 0;
  for (int i = 0; i < kKeys; i++) {
    EXPECT_EQ(downs[i].first, KeyHex(3, 'A' + i)) << "key " << i;
    slowestMs = std::max(slowestMs, (static_cast<double>(downs[i].second) - typedAt[i]) / 1000.0);
  }
  printf("keys during the held reply: slowest from typed to the host %.1f ms\n", slowestMs);
  // A key held behind the switch would arrive with the reply, some 8 s after it was typed (all
  // are typed within 2 s of the hold's start); half the hold leaves a busy machine's hold-ups
  // out of the verdict.
  EXPECT_LT(slowestMs, kHeldMs / 2.0) << "keys waited for the host's reply";
  EXPECT_TRUE(host_.Lines("option-reply").size() == 1) << "all keys came before the answer";

  // The answer comes at its time: the switch is applied and the launcher told; then it quits.
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  const NoticeList expected = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED},
                               {CLIENT_NOTICE_GAME_MODE, GAME_MODE_3D},
                               {CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED}};
  EXPECT_EQ(LauncherNotices(run.record), expected);
}

// --- Keys, buttons and the wheel reach the host in the order they were made, also while the
// input sender lags behind (it pauses before every packet it sends): a Ctrl down made before a
// click reaches the host before the click, so the host sees Ctrl+click.

void MakeInput(const std::vector<INPUT>& inputs) {
  SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.data()), sizeof(INPUT));
}

INPUT KeyInput(WORD key, bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  return input;
}

INPUT MouseInput(DWORD flags, int wheelDelta = 0) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = static_cast<DWORD>(wheelDelta);
  return input;
}

// Hex of a mouse button packet and of a wheel turn as the host records them.
std::string ButtonHex(int action, int button, int x, int y) {
  char hex[64];
  snprintf(hex, sizeof hex, "06020000001100000005%02x%08x%04x%04x", action, button, x & 0xffff,
           y & 0xffff);
  return hex;
}

std::string WheelHex(int delta) {
  char hex[64];
  snprintf(hex, sizeof hex, "0602000000120000000a09000000%04x%04x00", delta & 0xffff,
           delta & 0xffff);
  return hex;
}

// The key, button and wheel packets the host received, in order (moves left out: the pointer
// may make them in between).
std::vector<std::string> KeysButtonsAndWheel(const HostDouble& host) {
  std::vector<std::string> packets;
  for (const std::string& hex : host.PacketHexes()) {
    if (hex.rfind("0602000000120000000b", 0) == 0 || hex.rfind("06020000001100000005", 0) == 0 ||
        hex.rfind("0602000000120000000a", 0) == 0) {
      packets.push_back(hex);
    }
  }
  return packets;
}

TEST_F(KestrioE2eTest, KeysButtonsAndTheWheelArriveInTheOrderMadeWhileTheSenderLags) {
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  LauncherSession launcher(folder_.Path());
  // About one packet made for each one the sender can send meanwhile, so that it stays behind
  // without its queue ever filling.
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, "on=notify:0x7001 command=0x1003\n",
                                        {L"KESTRIO_TEST_INPUT_SEND_PAUSE_MS=30"}));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 5000))
      << "the streaming window has no keyboard focus";
  const POINT at = {200, 150};  // the full-screen window's client area starts at 0,0
  SetCursorPos(at.x, at.y);
  Sleep(500);

  // The hook is called for a key before the window's thread takes the mouse messages already
  // waiting for it; on a busy machine it takes them late, and the client still sends the click
  // before a key made after it. A hand's pace between them.
  const DWORD kAfterMouseMs = 50;
  struct Button {
    DWORD down, up;
    int number;
  } const buttons[] = {{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1},
                       {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 3},
                       {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 2}};
  const int kRounds = 20;
  std::vector<std::string> expected;
  for (int round = 0; round < kRounds; round++) {
    const Button& button = buttons[round % 3];
    const int delta = round % 2 == 0 ? 120 : -120;
    // Ctrl+click, then a wheel turn with Shift held.
    MakeInput({KeyInput(VK_LCONTROL, true), MouseInput(button.down)});
    Sleep(kAfterMouseMs);
    MakeInput({MouseInput(button.up)});
    Sleep(kAfterMouseMs);
    MakeInput({KeyInput(VK_LCONTROL, false), KeyInput(VK_LSHIFT, true),
               MouseInput(MOUSEEVENTF_WHEEL, delta)});
    Sleep(kAfterMouseMs);
    MakeInput({KeyInput(VK_LSHIFT, false)});
    expected.push_back(KeyHex(3, VK_LCONTROL));
    expected.push_back(ButtonHex(7, button.number, at.x, at.y));
    expected.push_back(ButtonHex(8, button.number, at.x, at.y));
    expected.push_back(KeyHex(4, VK_LCONTROL));
    expected.push_back(KeyHex(3, VK_LSHIFT));
    expected.push_back(WheelHex(delta));
    expected.push_back(KeyHex(4, VK_LSHIFT));
  }
  EXPECT_TRUE(
      WaitUntil([&] { return KeysButtonsAndWheel(host_).size() >= expected.size(); }, 30000));
  Sleep(300);
  std::vector<std::string> arrived = KeysButtonsAndWheel(host_);
  EXPECT_EQ(arrived, expected);
  for (size_t i = 0; i < arrived.size() && i < expected.size(); i++) {
    if (arrived[i] != expected[i]) {
      ADD_FAILURE() << "first out of order at " << i << ": " << arrived[i] << " for "
                    << expected[i];
      break;
    }
  }

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0)) << run.recordText;
}

// --- A thousand keys typed at once while the sender lags far behind: its queue fills and the
// downs made meanwhile are dropped, but every up reaches the host, in the order typed, behind
// its down wherever the down went; the overflow is logged once.
TEST_F(KestrioE2eTest, AThousandKeysWhileTheSenderLagsEveryUpArrivesAndTheOverflowIsLoggedOnce) {
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, "on=notify:0x7001 command=0x1003\n",
                                        {L"KESTRIO_TEST_INPUT_SEND_PAUSE_MS=10"}));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window; }, 5000))
      << "the streaming window has no keyboard focus";
  Sleep(500);

  const int kKeys = 1000;
  std::vector<std::pair<WORD, bool>> typed;
  std::vector<std::string> made;
  for (int i = 0; i < kKeys; i++) {
    WORD key = static_cast<WORD>('A' + i % 26);
    typed.push_back({key, true});
    typed.push_back({key, false});
    made.push_back(KeyHex(3, key));
    made.push_back(KeyHex(4, key));
  }
  const DWORD typingStart = GetTickCount();
  TypeKeys(typed);
  // The queue fills only while keys are typed faster than the sender's pause lets it send them.
  printf("%d keys typed in %lu ms\n", kKeys, static_cast<unsigned long>(GetTickCount() - typingStart));
  auto keys = [&] {
    std::vector<std::string> packets;
    for (const std::string& hex : KeysAndOptions(host_)) {
      if (hex.rfind("0602", 0) == 0) packets.push_back(hex);
    }
    return packets;
  };
  auto ups = [&](const std::vector<std::string>& packets) {
    size_t count = 0;
    for (const std::string& hex : packets) count += hex.compare(20, 2, "04") == 0;
    return count;
  };
  std::vector<std::string> arrived;
  EXPECT_TRUE(WaitUntil([&] { return ups(arrived = keys()) >= kKeys; }, 60000))
      << ups(arrived) << " ups arrived";
  Sleep(300);
  arrived = keys();
  EXPECT_EQ(ups(arrived), static_cast<size_t>(kKeys));
  EXPECT_LT(arrived.size(), made.size()) << "no down was dropped";
  // What arrived is what was typed with some downs left out: every packet in its place.
  size_t next = 0;
  for (const std::string& hex : arrived) {
    while (next < made.size() && made[next] != hex && made[next].compare(20, 2, "03") == 0) next++;
    ASSERT_LT(next, made.size()) << "out of order: " << hex;
    ASSERT_EQ(made[next], hex) << "an up missing before " << hex;
    next++;
  }

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0)) << run.recordText;
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "input queue full, key and button downs and mouse moves dropped "),
            1u)
      << logText.substr(0, 3000);
}

// --- Relative mouse motion: in 3D game mode the DirectInput mouse sends moves whose sums are
// the motion made; in 2D mode it sends none; the shut-down ends the mouse thread cleanly.
// Steps of 3 counts: Wine, as Windows, doubles steps above 6 under the default acceleration.
void MoveMouse(int dx, int dy, int steps) {
  for (int i = 0; i < steps; i++) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof input);
    Sleep(10);
  }
}

// The pointer moved to `point` (screen pixels) with SendInput.
void MoveMouseTo(POINT point) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  // The smallest normalized coordinate that lands on the pixel.
  input.mi.dx = (point.x * 65536 + GetSystemMetrics(SM_CXSCREEN) - 1) / GetSystemMetrics(SM_CXSCREEN);
  input.mi.dy = (point.y * 65536 + GetSystemMetrics(SM_CYSCREEN) - 1) / GetSystemMetrics(SM_CYSCREEN);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

// The sums of the relative moves the host received.
std::pair<long, long> RelativeSums(const HostDouble& host, size_t* count) {
  long x = 0, y = 0;
  *count = 0;
  for (const std::string& hex : host.PacketHexes()) {
    if (hex.rfind("0602000000100000000e07000000", 0) != 0 || hex.size() != 36) continue;
    x += static_cast<int16_t>(std::stoul(hex.substr(28, 4), nullptr, 16));
    y += static_cast<int16_t>(std::stoul(hex.substr(32, 4), nullptr, 16));
    ++*count;
  }
  return {x, y};
}

TEST_F(KestrioE2eTest, RelativeMouseMotionIn3DModeAndNoneIn2D) {
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher,
                                        "on=notify:0x7003 command=0x1004 value=3\n"
                                        "on=notify:0x7001 command=0x1003\n"));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
  Sleep(500);

  MoveMouse(3, 3, 20);  // 2D: the window's absolute moves only
  Sleep(500);
  size_t count = 0;
  EXPECT_EQ(RelativeSums(host_, &count), std::make_pair(0L, 0L));
  EXPECT_EQ(count, 0u) << "relative moves in 2D mode";

  // The launcher's 3D command waits out the 3000 ms after the start.
  Sleep(2600);
  ASSERT_TRUE(launcher.Trigger(0x7003));
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const auto& notice : RecordedNotices(launcher.RecordNow())) {
          if (notice == std::make_pair(0x1004LL, 3LL)) return true;
        }
        return false;
      },
      15000))
      << "3D mode never confirmed";
  Sleep(300);
  // Wine's DirectInput reads motion from the pointer's positions. Every step of SendInput also
  // moves the X server's pointer, and the crossing event that this brings the client, taken late
  // on a busy machine, puts the pointer back where that step had left it: a relative step made
  // after that starts from there, and its motion is lost for good. Steps to absolute positions
  // are not: the next one puts the pointer where it belongs, and what DirectInput reports adds up
  // to the way from the start to the last point. Each step waits until the host has the one
  // before: the device holds 16 records and the batch that reports an overflow is dropped, as
  // designed, so a mouse thread held up for as long as eight steps of a steady hand take would
  // lose motion the client never had, and so would a late window taking in the crossing events
  // of many steps at once.
  POINT start = {};
  GetCursorPos(&start);
  struct Stroke {
    int dx, dy, steps;
  } const strokes[] = {{9, -6, 12}, {-3, 9, 10}};
  std::pair<long, long> expected(0, 0), sums;
  DWORD slowestStepMs = 0;
  int stepsMade = 0;
  bool allArrived = true;
  for (const Stroke& stroke : strokes) {
    for (int i = 0; i < stroke.steps && allArrived; i++) {
      expected.first += stroke.dx;
      expected.second += stroke.dy;
      const DWORD made = GetTickCount();
      MoveMouseTo({start.x + expected.first, start.y + expected.second});
      allArrived = WaitUntil([&] { return (sums = RelativeSums(host_, &count)) == expected; }, 5000);
      slowestStepMs = std::max(slowestStepMs, GetTickCount() - made);
      stepsMade++;
    }
  }
  printf("relative motion: %d steps from %ld,%ld in %zu packets, slowest step %lu ms to the host\n",
         stepsMade, start.x, start.y, count, static_cast<unsigned long>(slowestStepMs));
  EXPECT_TRUE(allArrived) << "after step " << stepsMade << ": sums " << sums.first << ","
                          << sums.second << " for " << expected.first << "," << expected.second
                          << " over " << count << " packets";
  EXPECT_GE(count, 2u);

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "MouseInputProc exit(0) "), 1u) << "the mouse thread's end";
}

// --- The side channels and the statistics as the launcher sees them: the delay the host
// holds its echoes for, a server operation relayed, the downstream rate of the video.
TEST_F(KestrioE2eTest, DelayServerOperationsAndRatesReachTheLauncher) {
  std::vector<std::wstring> hostArgs = LoopingClip(L"testpattern_h264.264");
  hostArgs.insert(hostArgs.end(),
                  {L"--probe-reply", L"echo:400", L"--poll-reply", L"op:4.1:4242,echo"});
  ASSERT_NO_FATAL_FAILURE(StartHost(hostArgs));
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher,
                                        "on=notify:0x1003:0 command=2\n"
                                        "on=notify:0x7001 command=0x1003\n",
                                        {L"KESTRIO_TEST_STATS_SECOND_MS=100"}));
  auto count = [&](long long code) {
    size_t n = 0;
    for (const auto& notice : RecordedNotices(launcher.RecordNow())) n += notice.first == code;
    return n;
  };
  ASSERT_TRUE(WaitUntil([&] { return count(CLIENT_NOTICE_NETWORK_DELAY) >= 2; }, 60000));
  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  EXPECT_TRUE(EntriesOf(run.record, "box").empty());

  std::vector<long long> delays, rates, values;
  for (const auto& notice : RecordedNotices(run.record)) {
    if (notice.first == CLIENT_NOTICE_NETWORK_DELAY) delays.push_back(notice.second);
    if (notice.first == CLIENT_NOTICE_DOWNSTREAM_RATE) rates.push_back(notice.second);
    if (notice.first == CLIENT_NOTICE_SERVER_VALUE) values.push_back(notice.second);
  }
  // Half of a round trip that the host holds for 400 ms: at least 200, and below 400, which the
  // whole round trip reaches at once; half of it does only when the way there and back takes
  // 400 ms more than the hold.
  std::string delaysText;
  for (long long delay : delays) delaysText += std::to_string(delay) + " ";
  printf("delays reported: %s\n", delaysText.c_str());
  for (long long delay : delays) {
    EXPECT_GE(delay, 200) << delaysText;
    EXPECT_LT(delay, 400) << delaysText;
  }
  EXPECT_EQ(values, std::vector<long long>{4242});
  // A report every two (shortened) seconds, and the video counted in them.
  EXPECT_GE(rates.size(), 5u);
  EXPECT_GT(*std::max_element(rates.begin(), rates.end()), 0);
  EXPECT_EQ(host_.Lines("side-connect").size(), 2u) << "one connection for each channel";
  EXPECT_FALSE(host_.Lines("cursor-request").empty());
  ExpectQuitOptionLast("the channels ended with the client");
  EXPECT_EQ(host_.Lines("side-disconnect").size(), 2u);
}

// --- No video by the start check: the message, and the client goes on until it is told to
// stop.
TEST_F(KestrioE2eTest, NoVideoByTheStartCheckShowsTheMessageAndTheClientGoesOn) {
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, "on=notify:0x7001 command=0x1003\n",
                                        {L"KESTRIO_TEST_STATS_SECOND_MS=100"}));
  ASSERT_TRUE(WaitUntil([&] { return !EntriesOf(launcher.RecordNow(), "box").empty(); }, 60000));
  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text("text"), u8"连接超时，请退出重试！(0x5004)。");
  EXPECT_EQ(boxes[0].Text("caption"), kCaption);
  EXPECT_EQ(boxes[0].Text("owner"), "null");
  const NoticeList expected = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED},
                               {kTriggerQuit, 0},
                               {CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED}};
  EXPECT_EQ(LauncherNotices(run.record), expected);
}

// --- What the previous run stored is restored through the client's own requests: 3D mode only
// for the same server, the bitrate for any; without a stored server, only the current one is
// stored.

struct RestoreCase {
  const char* name;
  const char* storedAddress;  // null: none stored
  std::vector<std::string> options;  // what the host is asked for, before the quit
};

class RestoreTest : public KestrioE2eTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, TheStoredGameModeAndBitrateComeBack) {
  const RestoreCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartHost(LoopingClip(L"testpattern_h264.264")));
  std::wstring settingsFile = JoinPath(ClientLog::Folder(), L"Kestrio.ini");
  WritePrivateProfileStringW(L"Kestrio", L"MouseMode", L"3", settingsFile.c_str());
  WritePrivateProfileStringW(L"Kestrio", L"Quality", L"8", settingsFile.c_str());
  if (c.storedAddress != nullptr) {
    WritePrivateProfileStringW(L"Kestrio", L"CurrentAddress", Widen(c.storedAddress).c_str(),
                               settingsFile.c_str());
  }
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  // A second of 400 ms: the restore comes after 4 s, when a switch is no longer too early.
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, "on=notify:0x7001 command=0x1003\n",
                                        {L"KESTRIO_TEST_STATS_SECOND_MS=400"}));
  ASSERT_TRUE(WaitUntil([&] {
    return Occurrences(log.NewText(), "write ip address to profile ") == 1;
  }, 60000));
  // The bitrate follows 3D mode by five of those seconds.
  if (c.options.empty()) {
    Sleep(1000);
  } else {
    EXPECT_TRUE(WaitUntil([&] { return Options().size() >= c.options.size(); }, 20000));
    Sleep(300);
  }
  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  ExpectQuitOptionLast(c.name, c.options);
  wchar_t stored[64] = {0};
  GetPrivateProfileStringW(L"Kestrio", L"CurrentAddress", L"", stored, 64, settingsFile.c_str());
  EXPECT_EQ(Narrow(stored), settings_.host);
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "auto change to 3D mode "),
            c.options.size() == 2 ? 1u : 0u) << logText;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreTest,
    ::testing::Values(
        RestoreCase{"SameServer", "127.0.0.1", {"option=11 value=3", "option=3 value=8000000"}},
        RestoreCase{"AnotherServer", "10.1.2.3", {"option=3 value=8000000"}},
        RestoreCase{"NoneStored", nullptr, {}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// --- A side channel that cannot connect at all: the question, and what each answer does.

struct QuestionCase {
  const char* name;
  const wchar_t* silentServer;  // the host's server that never answers
  const char* text;
  const char* answer;
  bool endsByItself;            // OK: the client shuts down and exits with 0
};

class SideChannelQuestionTest : public KestrioE2eTest,
                                public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(SideChannelQuestionTest, ThreeFailedConnectsAskTheUser) {
  const QuestionCase& c = GetParam();
  std::vector<std::wstring> hostArgs = LoopingClip(L"testpattern_h264.264");
  hostArgs.insert(hostArgs.end(), {c.silentServer, L"silent"});
  ASSERT_NO_FATAL_FAILURE(StartHost(hostArgs));
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  std::string script = std::string("answers=") + c.answer + "\n" +
                       "on=notify:0x7001 command=0x1003\n";
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher, script, {L"KESTRIO_TEST_ENET_WAIT_MS=500"}));
  ASSERT_TRUE(WaitUntil([&] { return !EntriesOf(launcher.RecordNow(), "box").empty(); }, 60000));
  if (!c.endsByItself) {
    // The other channel goes on meanwhile: more cursor requests come after the answer.
    size_t requests = host_.Lines("cursor-request").size() + host_.Lines("probe").size();
    EXPECT_TRUE(WaitUntil(
        [&] {
          return host_.Lines("cursor-request").size() + host_.Lines("probe").size() > requests;
        },
        10000));
    ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  }
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text("text"), c.text);
  EXPECT_EQ(boxes[0].Text("caption"), kCaption);
  EXPECT_EQ(boxes[0].Text("owner"), "null");
  EXPECT_EQ(boxes[0].Text("answered"), c.answer);
  NoticeList expected = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED}};
  if (!c.endsByItself) expected.push_back({kTriggerQuit, 0});
  expected.push_back({CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED});
  EXPECT_EQ(LauncherNotices(run.record), expected);
  ExpectQuitOptionLast("the orderly shut-down ran once");
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "did not end within"), 0u) << logText;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SideChannelQuestionTest,
    ::testing::Values(
        QuestionCase{"DelayCancelGoesOn", L"--delay-server",
                     u8"服务连接异常，部分功能不可用，是否重新连接(0x5005)？", "IDCANCEL", false},
        QuestionCase{"DelayOkEnds", L"--delay-server",
                     u8"服务连接异常，部分功能不可用，是否重新连接(0x5005)？", "IDOK", true},
        QuestionCase{"CursorOkEnds", L"--cursor-server",
                     u8"服务连接异常，部分功能不可用，是否重新连接(0x5006)？", "IDOK", true},
        QuestionCase{"CursorCancelGoesOn", L"--cursor-server",
                     u8"服务连接异常，部分功能不可用，是否重新连接(0x5006)？", "IDCANCEL", false}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// --- The loading picture fills the screen until the launcher drops it.
TEST_F(KestrioE2eTest, LoadingPictureUntilTheLauncherDropsIt) {
  // No video: nothing but the picture and the window's background is ever shown.
  ASSERT_NO_FATAL_FAILURE(StartHost({}));
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  ASSERT_TRUE(WriteQuarteredPng(PathOf(L"loading.png"), 40, 30, colours));
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartLauncher(&launcher,
                                        "on=notify:0x7002 command=2\n"
                                        "command=2\n"
                                        "on=notify:0x7001 command=0x1003\n"));
  DWORD pid = launcher.ClientPid();
  HWND window = FindClientWindow(pid, true, 60000);
  ASSERT_NE(window, nullptr);

  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  const POINT quarters[4] = {{width / 4, height / 4}, {width * 3 / 4, height / 4},
                             {width / 4, height * 3 / 4}, {width * 3 / 4, height * 3 / 4}};
  auto colourAt = [](const ScreenPicture& picture, POINT p) { return picture.At(p.x, p.y); };
  ScreenPicture picture;
  bool pictureShown = WaitUntil(
      [&] {
        picture = GrabClientArea(window);
        if (picture.width != width || picture.height != height) return false;
        for (int q = 0; q < 4; ++q) {
          if (colourAt(picture, quarters[q]) != colours[q]) return false;
        }
        return true;
      },
      20000);
  EXPECT_TRUE(pictureShown) << "top left 0x" << std::hex
                            << (picture.width > 0 ? colourAt(picture, quarters[0]) : 0);

  ASSERT_TRUE(launcher.Trigger(kTriggerDrop));
  const uint32_t background = 0xC0C0C0;  // the light-grey class brush
  bool dropped = WaitUntil(
      [&] {
        picture = GrabClientArea(window);
        if (picture.width != width) return false;
        for (const POINT& p : quarters) {
          if (colourAt(picture, p) != background) return false;
        }
        return true;
      },
      20000);
  EXPECT_TRUE(dropped) << "top left 0x" << std::hex
                       << (picture.width > 0 ? colourAt(picture, quarters[0]) : 0);

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
}

}  // namespace
