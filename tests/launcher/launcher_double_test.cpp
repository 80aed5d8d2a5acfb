// The launcher double, proven on the fake client from outside: launcher.exe runs as the
// tests' child and everything is read back from its record. Needs a display (xvfb-run -a).
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_client.h"
#include "launcher_exit_codes.h"
#include "launcher_record.h"
#include "process_runner.h"
#include "sibling_program.h"
#include "test_folder.h"
#include "text_utf8.h"

namespace {

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kSessionMs = 60000;
// Long enough for the fake client to start and show a box in a fresh prefix, with other
// tests running beside.
const DWORD kShortSessionMs = 12000;

// The code the script and arguments use both as the client's status notice (watched with
// on=notify:0x1003:...) and as the command named by --quit-on. The tests expect the notice's value
// to be 0 at the start, 1 after the quit command, and the client's own exit code (3) when it fails
// to start.
const unsigned kClientStatus = 0x1003;

// One launcher run: the files to write into the test folder, the client and its arguments, and the
// launcher's --timeout. clientProgram is fakeclient.exe beside the test binary unless a test
// points it at a missing file.
struct Session {
  std::string script;  // not written when empty
  std::string plexcoreTemplate;
  // False leaves template.ini unwritten; the set-up cases delete it first, so it is then absent.
  bool writeTemplate = true;
  std::vector<std::wstring> clientArgs;
  std::wstring clientProgram = ProgramBesideSelf(L"fakeclient.exe");
  DWORD timeoutMs = kSessionMs;
};

// exitCode stays empty when the launcher could not be started, and then nothing else is filled, or
// when it did not end within the wait.
struct SessionResult {
  std::optional<DWORD> exitCode;
  DWORD elapsedMs = 0;
  std::vector<RecordEntry> record;
  std::string recordText;
  std::string config;    // the shared-data settings the launcher wrote
};

class LauncherDoubleTest : public ::testing::Test {
 protected:
  std::wstring PathOf(const wchar_t* name) const { return JoinPath(folder_.Path(), name); }

  // The fixed options all point into the test folder. --script is added only for a non-empty
  // script, so an empty one runs the launcher without a script. Everything after "--" is the
  // client's command line, e.g. a session with clientArgs {--exit-code, 7} ends "-- <folder of the
  // test>\fakeclient.exe --exit-code 7".
  std::vector<std::wstring> LauncherArgs(const Session& session) const {
    std::vector<std::wstring> args = {L"--record", PathOf(L"record.txt"),
                                      L"--plexcore-config", PathOf(L"plexcore.ini"),
                                      L"--plexcore-template", PathOf(L"template.ini"),
                                      L"--timeout", std::to_wstring(session.timeoutMs),
                                      L"--cwd", folder_.Path()};
    if (!session.script.empty()) {
      args.insert(args.end(), {L"--script", PathOf(L"script.txt")});
    }
    // BadCommandLineEndsAtOnce leaves this separator out to give the launcher no client.
    args.push_back(L"--");
    args.push_back(session.clientProgram);
    args.insert(args.end(), session.clientArgs.begin(), session.clientArgs.end());
    return args;
  }

  SessionResult Run(const Session& session) { return RunWithArgs(session, LauncherArgs(session)); }

  // Takes the arguments apart from the session so a test can pass a broken command line. The
  // script and template must exist before the launcher starts. A failed write only marks the test
  // and the run goes on.
  SessionResult RunWithArgs(const Session& session, const std::vector<std::wstring>& args) {
    if (!session.script.empty()) {
      EXPECT_TRUE(WriteWholeFile(PathOf(L"script.txt"), session.script));
    }
    if (session.writeTemplate) {
      EXPECT_TRUE(WriteWholeFile(PathOf(L"template.ini"), session.plexcoreTemplate));
    }
    SessionResult result;
    LaunchSpec request;
    request.program = ProgramBesideSelf(L"launcher.exe");
    request.args = args;
    ChildProcess launcher;
    std::string error;
    if (!launcher.Start(request, &error)) {
      ADD_FAILURE() << error;
      return result;
    }
    // Timed from after Start, so elapsedMs is what the timeout test compares with --timeout.
    ULONGLONG started = GetTickCount64();
    // The launcher ends by itself at its --timeout; the margin covers killing its client.
    result.exitCode = launcher.WaitExit(session.timeoutMs + 30000);
    // The runs here last at most timeoutMs plus 30 s, so the difference fits a DWORD.
    result.elapsedMs = static_cast<DWORD>(GetTickCount64() - started);
    EXPECT_TRUE(result.exitCode.has_value()) << "the launcher did not end by itself";
    // Read even after a timeout or a bad exit code, since the assertions on failure cases need the
    // record's last lines.
    result.recordText = ReadWholeFile(PathOf(L"record.txt"));
    result.record = ParseRecord(result.recordText);
    // Compared with the template text as written: the first test expects the two to be equal byte
    // for byte.
    result.config = ReadWholeFile(PathOf(L"plexcore.ini"));
    return result;
  }

  // Every path given to the launcher lies in this folder, through PathOf.
  TestFolder folder_;
};

// Number gives -1 for a missing field, so an entry without "value" shows as {code, -1}.
std::vector<std::pair<long long, long long>> CodesAndValues(const std::vector<RecordEntry>& entries) {
  std::vector<std::pair<long long, long long>> pairs;
  for (const RecordEntry& entry : entries) pairs.emplace_back(entry.Number("code"), entry.Number("value"));
  return pairs;
}

// Where in the record the entries of `kind` stand (only those with `code`, unless -1).
std::vector<size_t> PositionsOf(const std::vector<RecordEntry>& record, const std::string& kind,
                                long long code) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < record.size(); ++i) {
    // code -1 matches every entry of the kind. The positions index the whole record, so those of
    // different kinds can be compared to check order.
    if (record[i].kind == kind && (code == -1 || record[i].Number("code") == code)) {
      positions.push_back(i);
    }
  }
  return positions;
}

// An OpenProcess failure is read as "ended". Otherwise a zero wait tells whether the handle is
// already signalled.
bool ProcessHasEnded(DWORD pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

TEST_F(LauncherDoubleTest, RecordsASessionFromStartToExit) {
  Session session;
  // No newline at the end: the launcher's own line must still stand on a line of its own.
  session.plexcoreTemplate = "version=1801\ncall_log=" + ToUtf8(PathOf(L"calls.txt"));
  session.script =
      "answers=IDNO,IDYES\n"
      "on=notify:0x1003:0 command=2 value=0     # box without owner\n"
      "on=notify:0x7001 command=2 value=1       # box owned by the client's window\n"
      "\n"
      "on=notify:0x7001 after=300 command=0x1003\n";
  // --box-on 2 makes command 2 show a box; --quit-on 0x1003 with --exit-code 7 makes the last
  // command end the client with code 7.
  session.clientArgs = {L"--box-on", L"2", L"--quit-on", L"0x1003", L"--exit-code", L"7"};
  SessionResult run = Run(session);
  const std::vector<RecordEntry>& record = run.record;
  SCOPED_TRACE(run.recordText);

  EXPECT_EQ(run.exitCode, std::optional<DWORD>(7));
  ASSERT_FALSE(record.empty());
  // rfind(prefix, 0) == 0 is a starts-with test: the record must end on the exit line with code 7.
  EXPECT_EQ(record.back().line.rfind("exit code=7 ", 0), 0u);

  std::vector<RecordEntry> notices = EntriesOf(record, "notify");
  // Each command is seen, then its box answered; then the quit command is seen and status 1
  // follows.
  std::vector<std::pair<long long, long long>> expectedNotices = {
      {kClientStatus, 0},
      {FAKE_NOTICE_COMMAND_SEEN, 2}, {FAKE_NOTICE_BOX_ANSWERED, IDNO},
      {FAKE_NOTICE_COMMAND_SEEN, 2}, {FAKE_NOTICE_BOX_ANSWERED, IDYES},
      {FAKE_NOTICE_COMMAND_SEEN, kClientStatus}, {kClientStatus, 1},
  };
  EXPECT_EQ(CodesAndValues(notices), expectedNotices);

  std::vector<RecordEntry> commands = EntriesOf(record, "command");
  std::vector<std::pair<long long, long long>> expectedCommands = {{2, 0}, {2, 1}, {kClientStatus, 0}};
  ASSERT_EQ(CodesAndValues(commands), expectedCommands);
  // "line" is the script line of the step that sent the command, counted from 1 and including the
  // blank line.
  EXPECT_EQ(commands[0].Number("line"), 2);
  EXPECT_EQ(commands[2].Number("line"), 5);
  // Each command was sent before the client saw it, and only once its trigger had come.
  std::vector<size_t> sent = PositionsOf(record, "command", -1);
  std::vector<size_t> seen = PositionsOf(record, "notify", FAKE_NOTICE_COMMAND_SEEN);
  ASSERT_EQ(seen.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_LT(sent[i], seen[i]) << "command " << i;
  EXPECT_GE(commands[0].Time(), notices[0].Time());
  // notices[2] is the first box's answer and notices[4] the second's; the third step must also
  // wait out its after=300.
  EXPECT_GE(commands[1].Time(), notices[2].Time());
  EXPECT_GE(commands[2].Time(), notices[4].Time() + 300);

  // Times never go back; the record is written as things happen.
  for (size_t i = 1; i < record.size(); ++i) {
    EXPECT_GE(record[i].Time(), record[i - 1].Time()) << record[i].line;
  }

  std::vector<RecordEntry> boxes = EntriesOf(record, "box");
  ASSERT_EQ(boxes.size(), 2u);
  for (const RecordEntry& box : boxes) {
    EXPECT_EQ(box.Text("caption"), ToUtf8(FAKE_BOX_CAPTION));
    EXPECT_EQ(box.Text("text"), ToUtf8(FAKE_BOX_TEXT));
  }
  // The first box has no owner and the second is owned by a window written in hex, matching the
  // two script lines' own remarks.
  EXPECT_EQ(boxes[0].Text("owner"), "null");
  EXPECT_EQ(boxes[0].Text("answered"), "IDNO");
  EXPECT_NE(boxes[1].Text("owner"), "null");
  EXPECT_EQ(boxes[1].Text("owner").rfind("0x", 0), 0u);
  EXPECT_EQ(boxes[1].Text("answered"), "IDYES");

  // The client found the launcher's window in the shared-data double, where the launcher
  // stored it (the settings are the template alone), and the launcher found the client's
  // window there too: the values crossed the processes both ways.
  std::vector<RecordEntry> launcher = EntriesOf(record, "launcher");
  ASSERT_EQ(launcher.size(), 1u);
  // The template has no trailing newline, so equality also shows the launcher added nothing to the
  // settings.
  EXPECT_EQ(run.config, session.plexcoreTemplate);
  ASSERT_EQ(EntriesOf(record, "plexcore").size(), 1u);
  // Exactly one plexcore line, and it reports the load.
  EXPECT_EQ(EntriesOf(record, "plexcore")[0].line.rfind("plexcore loaded ", 0), 0u);
  std::string calls = ReadWholeFile(PathOf(L"calls.txt"));
  // The call log named by call_log= must show a read directly followed by a store of a hex window,
  // and a read of the other window.
  EXPECT_NE(calls.find("GetHalvaneWnd\nSetKestrioWnd 0x"), std::string::npos) << calls;
  EXPECT_NE(calls.find("GetKestrioWnd\n"), std::string::npos) << calls;
}

TEST_F(LauncherDoubleTest, PortalAndLoginWindowsRecordWhatTheyReceive) {
  Session session;
  // The launcher's own windows take the place of these.
  session.plexcoreTemplate = "portal_wnd=0x1234\nlogin_wnd=0x5678\n";
  session.script = "on=notify:0x1003:0 command=0x1003\n";
  // --desktop-notices 1 makes the client send the login and portal messages checked below:
  // WM_USER+3 with zero parameters to the login window and WM_USER+1 with wParam 1 to the portal
  // window.
  session.clientArgs = {L"--desktop-notices", L"1", L"--quit-on", L"0x1003"};
  SessionResult run = Run(session);
  SCOPED_TRACE(run.recordText);

  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  std::vector<RecordEntry> launcher = EntriesOf(run.record, "launcher");
  ASSERT_EQ(launcher.size(), 1u);
  EXPECT_EQ(launcher[0].Text("portal").rfind("0x", 0), 0u);
  EXPECT_EQ(launcher[0].Text("login").rfind("0x", 0), 0u);
  std::vector<RecordEntry> login = EntriesOf(run.record, "login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].Number("message"), WM_USER + 3);
  EXPECT_EQ(login[0].Number("wparam"), 0);
  EXPECT_EQ(login[0].Number("lparam"), 0);
  std::vector<RecordEntry> portal = EntriesOf(run.record, "portal");
  ASSERT_EQ(portal.size(), 1u);
  EXPECT_EQ(portal[0].Number("message"), WM_USER + 1);
  EXPECT_EQ(portal[0].Number("wparam"), 1);
}

TEST_F(LauncherDoubleTest, TimeUpKillsTheClientAndEndsTheLauncher) {
  // Each case stops the session a different way. The first step of case one sends command 5, then
  // a wait for notice 0x1234 that never comes leaves 1 step. Case two's box stays open with NONE
  // after its one command, leaving 0 steps. Case three's hidden client window lets no command go,
  // leaving 1 step.
  struct Case {
    const char* name;
    const char* script;
    bool hideWindow;
    size_t commandsSent;
    size_t boxes;
    long long stepsLeft;
  } cases[] = {
      {"a step waits for a notice that never comes",
       "on=notify:0x1003:0 command=5\non=notify:0x1234 command=0x1003\n", false, 1, 0, 1},
      {"the client sits in a box left open", "answers=NONE\non=notify:0x1003:0 command=2\n",
       false, 1, 1, 0},
      {"the client never stores its window", "command=0x1003\n", true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.script = c.script;
    session.clientArgs = {L"--box-on", L"2", L"--quit-on", L"0x1003"};
    if (c.hideWindow) session.clientArgs.insert(session.clientArgs.end(), {L"--hide-window", L"1"});
    session.timeoutMs = kShortSessionMs;
    SessionResult run = Run(session);
    SCOPED_TRACE(run.recordText);

    EXPECT_EQ(run.exitCode, std::optional<DWORD>(LAUNCHER_EXIT_TIMED_OUT));
    // 100 ms of slack for tick granularity: with the 12000 ms timeout, 11900 still passes.
    EXPECT_GE(run.elapsedMs + 100, kShortSessionMs);
    ASSERT_FALSE(run.record.empty());
    EXPECT_EQ(run.record.back().kind, "timeout");
    EXPECT_EQ(run.record.back().Number("steps-left"), c.stepsLeft);
    // The stand-in client was alive when the time was up: its threads were listed.
    EXPECT_GE(run.record.back().Number("client-threads"), 1);
    // A timed-out session ends on its timeout line; an exit line would mean the client ended by
    // itself.
    EXPECT_TRUE(EntriesOf(run.record, "exit").empty());
    EXPECT_EQ(EntriesOf(run.record, "command").size(), c.commandsSent);
    std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
    ASSERT_EQ(boxes.size(), c.boxes);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].Text("answered"), "NONE");
    }

    std::vector<RecordEntry> client = EntriesOf(run.record, "client");
    ASSERT_EQ(client.size(), 1u);
    // After the launcher is gone, the client whose pid the record gave must be gone too.
    EXPECT_TRUE(ProcessHasEnded(static_cast<DWORD>(client[0].Number("pid"))));
  }
}

TEST_F(LauncherDoubleTest, ClientEndingOnItsOwnEndsTheSessionWithItsCode) {
  Session session;
  // This step waits for status value 0, which a client failing at start never sends, so no command
  // may go out.
  session.script = "on=notify:0x1003:0 command=0x1003\n";
  session.clientArgs = {L"--fail-start", L"3"};
  SessionResult run = Run(session);
  SCOPED_TRACE(run.recordText);

  // The launcher passes on the client's own exit code, 3.
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(3));
  std::vector<std::pair<long long, long long>> expected = {{kClientStatus, 3}};
  EXPECT_EQ(CodesAndValues(EntriesOf(run.record, "notify")), expected);
  EXPECT_TRUE(EntriesOf(run.record, "command").empty());
  ASSERT_FALSE(run.record.empty());
  EXPECT_EQ(run.record.back().kind, "exit");
  EXPECT_EQ(run.record.back().Number("code"), 3);
}

TEST_F(LauncherDoubleTest, UnusableSetUpEndsBeforeAnyClientRuns) {
  struct Case {
    const char* name;
    const char* script;
    bool writeTemplate;
    bool missingClient;
    DWORD exitCode;
    const char* error;  // in the record's error line
  } cases[] = {
      {"unknown word", "when=5 command=1\n", true, false, LAUNCHER_EXIT_BAD_USAGE,
       "script line 1: unknown word when=5"},
      {"step without a command", "answers=IDOK\n# wait\nafter=10\n", true, false,
       LAUNCHER_EXIT_BAD_USAGE, "script line 3: a step needs command="},
      {"value not a number", "command=0x1003 value=x\n", true, false, LAUNCHER_EXIT_BAD_USAGE,
       "script line 1: bad value=x"},
      {"negative delay", "after=-5 command=2\n", true, false, LAUNCHER_EXIT_BAD_USAGE,
       "script line 1: bad after=-5"},
      {"notice without a code", "on=notify: command=2\n", true, false, LAUNCHER_EXIT_BAD_USAGE,
       "script line 1: bad on=notify:"},
      {"unknown answer", "answers=IDOK,IDMAYBE\n", true, false, LAUNCHER_EXIT_BAD_USAGE,
       "script line 1: unknown answer 'IDMAYBE'"},
      {"no shared-data template", "command=2\n", false, false, LAUNCHER_EXIT_SETUP_FAILED,
       "cannot read the shared-data template"},
      {"client program missing", "command=2\n", true, true, LAUNCHER_EXIT_CANNOT_START,
       "CreateProcessW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one folder, so a template left by an earlier case is removed to make
    // writeTemplate false mean "absent".
    DeleteFileW(PathOf(L"template.ini").c_str());
    Session session;
    session.script = c.script;
    session.writeTemplate = c.writeTemplate;
    if (c.missingClient) session.clientProgram = PathOf(L"no-such-client.exe");
    SessionResult run = Run(session);
    SCOPED_TRACE(run.recordText);

    EXPECT_EQ(run.exitCode, std::optional<DWORD>(c.exitCode));
    std::vector<RecordEntry> errors = EntriesOf(run.record, "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].line.find(c.error), std::string::npos);
    // Every set-up failure must end before the client is started, so no client line is recorded.
    EXPECT_TRUE(EntriesOf(run.record, "client").empty());
  }
}

TEST_F(LauncherDoubleTest, BadCommandLineEndsAtOnce) {
  const std::wstring client = ProgramBesideSelf(L"fakeclient.exe");
  const std::wstring record = PathOf(L"record.txt");
  const std::wstring config = PathOf(L"plexcore.ini");
  std::vector<std::vector<std::wstring>> commandLines = {
      {L"--plexcore-config", config, L"--", client},                        // no record
      {L"--record", record, L"--", client},                                  // no config
      {L"--record", record, L"--plexcore-config", config},                  // no client
      {L"--record", record, L"--plexcore-config", config, L"--timeout", L"0", L"--", client},
      {L"--record", record, L"--plexcore-config", config, L"--env", L"=x", L"--", client},
      {L"--record", record, L"--plexcore-config", config, L"--colour", L"red", L"--", client},
  };
  for (const std::vector<std::wstring>& args : commandLines) {
    // The trace shows the second-last argument of the line under test.
    SCOPED_TRACE(ToUtf8(args[args.size() - 2]));
    Session session;
    // Bad usage is expected without any template, so none is written.
    session.writeTemplate = false;
    SessionResult run = RunWithArgs(session, args);
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(LAUNCHER_EXIT_BAD_USAGE));
    EXPECT_TRUE(EntriesOf(run.record, "client").empty());
  }
}

}  // namespace
