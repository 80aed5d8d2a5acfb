// The control stream's fatal ends of the process, watched from outside: control_fatal_probe
// runs each path, a watcher reads and answers its boxes, this test stands in for the
// launcher's window and reads the exit code. Needs a display (xvfb-run -a).
#include <windows.h>

#include <stdint.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "box_watcher.h"
#include "fatal_exit.h"
#include "launcher_notice.h"
#include "process_runner.h"
#include "sibling_program.h"
#include "text_utf8.h"

namespace {

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kRunMs = 60000;

const char kConnectFailedText[] = u8"连接失败，请检查本地网络是否畅通以及服务是否可用(0x5001)。";
const char kHandshakeFailedText[] = u8"服务连接失败，请检查服务是否可用(0x5002)。";
const char kDisconnectedText[] = u8"网络波动导致连接断开，请重新连接(0x5003)。";

typedef std::vector<std::pair<WPARAM, LPARAM>> Notices;
const Notices kStartFailed = {{CLIENT_NOTICE_STATE, CLIENT_STATE_START_FAILED}};

// A hidden window of the test's thread in the launcher's place: the probe posts here.
class LauncherStandIn {
 public:
  LauncherStandIn()
      : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr)) {}
  ~LauncherStandIn() { DestroyWindow(window_); }
  HWND Window() const { return window_; }
  std::wstring Argument() const {
    return std::to_wstring(reinterpret_cast<uintptr_t>(window_));
  }
  Notices TakeNotices() {
    Notices notices;
    MSG message;
    while (PeekMessageW(&message, window_, WM_CLIENT_NOTIFY, WM_CLIENT_NOTIFY, PM_REMOVE)) {
      notices.emplace_back(message.wParam, message.lParam);
    }
    return notices;
  }

 private:
  HWND window_;
};

struct ProbeRun {
  std::optional<DWORD> exitCode;
  std::vector<BoxRecord> boxes;
  std::string output;
};

LaunchSpec ProbeLaunch(const std::vector<std::wstring>& args) {
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"control_fatal_probe.exe");
  request.args = args;
  request.env = {{L"KESTRIO_TEST_ENET_WAIT_MS", L"200"}};
  request.captureStdout = true;
  return request;
}

// Runs the probe to its end; every box is answered with OK.
ProbeRun RunProbe(const std::vector<std::wstring>& args) {
  ProbeRun run;
  ChildProcess child;
  std::string error;
  if (!child.Start(ProbeLaunch(args), &error)) {
    ADD_FAILURE() << error;
    return run;
  }
  BoxWatcher watcher(child.Pid());
  run.exitCode = child.WaitExit(kRunMs);
  if (!run.exitCode) child.Kill();
  watcher.Stop();
  run.boxes = watcher.Boxes();
  run.output = child.Output();
  return run;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// One box, shown as every fatal box of the control stream is.
void ExpectOneFatalBox(const ProbeRun& run, const char* text) {
  ASSERT_EQ(1u, run.boxes.size());
  const BoxRecord& box = run.boxes[0];
  EXPECT_EQ(u8"提示", box.CaptionUtf8());
  EXPECT_EQ(text, box.TextUtf8());
  EXPECT_EQ(nullptr, box.owner);
  EXPECT_TRUE(box.topmost);
  ASSERT_EQ(1u, box.buttons.size());
  EXPECT_EQ(IDOK, box.buttons[0].id);
}

TEST(ControlFatalTest, EachConditionShowsItsBoxTellsTheLauncherWhereDueAndExitsWithItsCode) {
  struct Case {
    FatalCondition condition;
    bool launcherWindow;
    const char* text;
    DWORD exitCode;
    Notices notices;
  };
  const Case cases[] = {
      {FATAL_CONNECT_FAILED, true, kConnectFailedText, 0, kStartFailed},
      {FATAL_HANDSHAKE_FAILED, true, kHandshakeFailedText, 1, kStartFailed},
      {FATAL_CONTROL_DISCONNECTED, true, kDisconnectedText, 1, {}},
      {FATAL_CONNECT_FAILED, false, kConnectFailedText, 0, {}},  // no launcher: no notice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.launcherWindow ? "" : " without a launcher window"));
    LauncherStandIn launcher;
    ProbeRun run = RunProbe({L"fatal", std::to_wstring(c.condition),
                             c.launcherWindow ? launcher.Argument() : L"0"});
    EXPECT_EQ(std::optional<DWORD>(c.exitCode), run.exitCode);
    ExpectOneFatalBox(run, c.text);
    EXPECT_EQ(c.notices, launcher.TakeNotices());
  }
}

// The process ends while its other threads run on: nothing they use may be torn down first (the
// C runtime's exit would run the static destructors beside them).
TEST(ControlFatalTest, TheEndTearsDownNothingAThreadStillUses) {
  for (FatalCondition condition : {FATAL_CONNECT_FAILED, FATAL_CONTROL_DISCONNECTED}) {
    SCOPED_TRACE(condition);
    ProbeRun run = RunProbe({L"fatal-beside-user", std::to_wstring(condition)});
    EXPECT_EQ(std::optional<DWORD>(condition == FATAL_CONNECT_FAILED ? 0 : 1), run.exitCode);
    EXPECT_EQ(1u, run.boxes.size());
    EXPECT_EQ(1, Occurrences(run.output, "user running\n")) << run.output;
    EXPECT_EQ(0, Occurrences(run.output, "torn down in use")) << run.output;
  }
}

TEST(ControlFatalTest, UnreachableHostEndsTheStartAfterThreeAttempts) {
  LauncherStandIn launcher;
  ProbeRun run = RunProbe({L"unreachable", launcher.Argument()});

  EXPECT_EQ(std::optional<DWORD>(0), run.exitCode);
  ExpectOneFatalBox(run, kConnectFailedText);
  EXPECT_EQ(kStartFailed, launcher.TakeNotices());
  EXPECT_EQ(3, Occurrences(run.output, "InitConnEnet peer failed and retry \n")) << run.output;
  EXPECT_EQ(1, Occurrences(run.output, "InitConnEnet control stream connect failed \n"));
}

TEST(ControlFatalTest, RepliesOfTheWrongLengthEndTheStartAfterFourCycles) {
  LauncherStandIn launcher;
  ProbeRun run = RunProbe({L"short-replies", launcher.Argument()});

  EXPECT_EQ(std::optional<DWORD>(1), run.exitCode);
  ExpectOneFatalBox(run, kHandshakeFailedText);
  EXPECT_EQ(kStartFailed, launcher.TakeNotices());
  EXPECT_EQ(4, Occurrences(run.output, "enet control stream connect success \n")) << run.output;
  EXPECT_EQ(4, Occurrences(run.output, " rtsp handshake falied and retry \n"));
  EXPECT_EQ(0, Occurrences(run.output, "hand shake success"));
  // Logged once the user has closed the box, as the last word of the process.
  const std::string tail = "InitConnEnet peer failed \nenetServiceThread exit(1)\n";
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(tail, run.output.substr(run.output.size() - tail.size()));
}

TEST(ControlFatalTest, DisconnectSeenBySeveralSendersShowsOneBoxAndNobodyWaitsBehindIt) {
  const int kSenders = 4;
  ChildProcess child;
  std::string error;
  ASSERT_TRUE(child.Start(ProbeLaunch({L"senders", std::to_wstring(kSenders)}), &error)) << error;
  BoxWatchOptions leaveOpen;
  leaveOpen.answers = {0};
  BoxWatcher watcher(child.Pid(), leaveOpen);
  ASSERT_TRUE(watcher.WaitForBoxes(1, kRunMs));

  // While the box stays open, every other sender gets its answer.
  std::string output;
  for (DWORD waited = 0; waited < 10000; waited += 200) {
    output = child.Output(200);
    if (Occurrences(output, ": 0\n") == kSenders - 1) break;
  }
  EXPECT_EQ(kSenders - 1, Occurrences(output, ": 0\n")) << output;
  Sleep(300);
  std::vector<BoxRecord> boxes = watcher.Boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(kDisconnectedText, boxes[0].TextUtf8());

  PostMessageW(boxes[0].hwnd, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(std::optional<DWORD>(1), child.WaitExit(kRunMs));
  watcher.Stop();
  EXPECT_EQ(1u, watcher.Boxes().size());
  output = child.Output();
  EXPECT_EQ(1, Occurrences(output, "control stream is disconnect, try to reconnect \n")) << output;
  EXPECT_EQ(0, Occurrences(output, ": 1\n"));
}

TEST(ControlFatalTest, DisconnectDuringASpecialOptionsReplyWaitEndsTheProcess) {
  ProbeRun run = RunProbe({L"option-disconnect"});

  EXPECT_EQ(std::optional<DWORD>(1), run.exitCode);
  ExpectOneFatalBox(run, kDisconnectedText);
  EXPECT_EQ(0, Occurrences(run.output, "option:")) << run.output;
}

TEST(LauncherNoticeTest, NoticeForNoWindowIsDroppedNotPostedToTheCaller) {
  MSG message;
  while (PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) {
  }
  PostLauncherNotice(nullptr, CLIENT_NOTICE_STATE, CLIENT_STATE_START_FAILED);
  EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));

  LauncherStandIn launcher;
  PostLauncherNotice(launcher.Window(), CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED);
  EXPECT_EQ(Notices({{CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED}}), launcher.TakeNotices());
}

}  // namespace
