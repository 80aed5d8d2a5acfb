// The box watcher and process runner, proven on boxdemo from outside the program, as the
// suite's own tests will use them. Needs a display (xvfb-run -a).
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "box_answers.h"
#include "box_watcher.h"
#include "process_runner.h"
#include "sibling_program.h"
#include "text_utf8.h"

namespace {

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kRunMs = 60000;

// The box text that both ReadsSystemModalBoxExactly and the boxwatch command-line test expect from
// boxdemo's yesno mode.
const char kNetworkText[] = u8"网络波动导致连接断开，请重新连接(0x5003)。";

// One boxdemo run as RunDemo saw it; pid stays 0 and exitCode empty when the start failed, and
// exitCode is also empty when the run timed out.
struct DemoRun {
    DWORD pid = 0;
    std::optional<DWORD> exitCode;
    std::vector<BoxRecord> boxes;
};

// Turns UTF-8 literals into the wide arguments LaunchSpec takes, so the tests can write Chinese
// text as u8 strings.
std::vector<std::wstring> Args(std::initializer_list<const char*> utf8)
{
    std::vector<std::wstring> args;
    for (const char* arg : utf8)
        args.push_back(FromUtf8(arg));
    return args;
}

// Watcher options with only the scripted answers set; AnswersBoxesInSequence shows they are used
// for the boxes in the order the boxes appear.
BoxWatchOptions Script(std::vector<int> answers)
{
    BoxWatchOptions options;
    options.answers = std::move(answers);
    return options;
}

// A start request for the named program, located by ProgramBesideSelf, with only the arguments
// set.
LaunchSpec Launch(const std::wstring& fileName, const std::vector<std::wstring>& args)
{
    LaunchSpec request;
    request.program = ProgramBesideSelf(fileName);
    request.args = args;
    return request;
}

// Runs boxdemo to its end under a watcher with the given script.
DemoRun RunDemo(const std::vector<std::wstring>& args, std::vector<int> answers, DWORD timeoutMs = kRunMs)
{
    // A failed start is reported as a non-fatal test failure and the empty DemoRun is returned, so
    // the caller's size assertion on boxes then stops that test.
    DemoRun run;
    ChildProcess child;
    std::string error;
    if (!child.Start(Launch(L"boxdemo.exe", args), &error)) {
        ADD_FAILURE() << error;
        return run;
    }
    run.pid = child.Pid();
    // The watcher is built after Start, from the pid that Start produced.
    BoxWatcher watcher(child.Pid(), Script(std::move(answers)));
    run.exitCode = child.WaitExit(timeoutMs);
    // An empty exit code means the wait timed out; killing the child then keeps an unanswered box
    // from outliving the test.
    if (!run.exitCode)
        child.Kill();
    // Stop comes before Boxes(), as in every test here, so the list is read after the watcher has
    // ended.
    watcher.Stop();
    run.boxes = watcher.Boxes();
    return run;
}

// The button ids of a box in the order the record lists them, for comparing with a whole expected
// vector.
std::vector<int> ButtonIds(const BoxRecord& box)
{
    std::vector<int> ids;
    for (const BoxButton& button : box.buttons)
        ids.push_back(button.id);
    return ids;
}

TEST(BoxWatcher, ReadsSystemModalBoxExactly)
{
    DemoRun run = RunDemo(Args({"yesno"}), {IDYES});
    ASSERT_EQ(run.boxes.size(), 1u);
    const BoxRecord& box = run.boxes[0];
    EXPECT_EQ(box.CaptionUtf8(), u8"提示");
    EXPECT_EQ(box.TextUtf8(), kNetworkText);
    EXPECT_EQ(box.pid, run.pid);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_TRUE(box.topmost);
    EXPECT_EQ(ButtonIds(box), (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(box.answered, IDYES);
    // boxdemo's yesno mode ends with 7 after IDYES and with 3 after IDNO, as the next test checks.
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(7));
}

TEST(BoxWatcher, ScriptedAnswerReachesProgram)
{
    struct Case {
        std::vector<std::wstring> args;
        int answer;
        DWORD exitCode;
    };
    // The ask modes end with 100 plus the pressed button's id; for example IDCANCEL, which is 2,
    // gives 102.
    const Case cases[] = {
        {Args({"yesno"}), IDNO, 3},
        {Args({"ask", "okcancel", "c", "t"}), IDOK, 100 + IDOK},
        {Args({"ask", "okcancel", "c", "t"}), IDCANCEL, 100 + IDCANCEL},
        {Args({"ask", "yesnocancel", "c", "t"}), IDCANCEL, 100 + IDCANCEL},
        {Args({"ask", "yesnocancel", "c", "t"}), IDNO, 100 + IDNO},
        {Args({"ask", "retrycancel", "c", "t"}), IDRETRY, 100 + IDRETRY},
        {Args({"ask", "abortretryignore", "c", "t"}), IDABORT, 100 + IDABORT},
        {Args({"ask", "abortretryignore", "c", "t"}), IDIGNORE, 100 + IDIGNORE},
    };
    // The cases run side by side: each watcher sees only its own program's box.
    struct Running {
        ChildProcess child;
        std::unique_ptr<BoxWatcher> watcher;
    };
    // Each Running lives on the heap, so the child and watcher it holds keep their addresses while
    // the vector grows.
    std::vector<std::unique_ptr<Running>> running;
    // All eight programs are started, each with its own watcher, before any of them is waited for.
    for (const Case& c : cases) {
        running.push_back(std::make_unique<Running>());
        std::string error;
        ASSERT_TRUE(running.back()->child.Start(Launch(L"boxdemo.exe", c.args), &error)) << error;
        running.back()->watcher = std::make_unique<BoxWatcher>(running.back()->child.Pid(), Script({c.answer}));
    }
    for (size_t i = 0; i < running.size(); ++i) {
        const Case& c = cases[i];
        // The trace names the box kind: the second argument for ask cases, the mode itself for
        // yesno.
        SCOPED_TRACE(ToUtf8(c.args.size() > 1 ? c.args[1] : c.args[0]) + " answered " + AnswerName(c.answer));
        EXPECT_EQ(running[i]->child.WaitExit(kRunMs), std::optional<DWORD>(c.exitCode));
        running[i]->watcher->Stop();
        std::vector<BoxRecord> boxes = running[i]->watcher->Boxes();
        // Exactly one box per watcher shows that no watcher picked up a box of another case's
        // program.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].answered, c.answer);
    }
}

TEST(BoxWatcher, TextsSurviveTheCommandLine)
{
    // Spaces, quotes and backslashes (a trailing one too) are where command-line quoting breaks.
    const char caption[] = u8"错误 \"引号\" C:\\目录\\";
    const char text[] = u8"第一行\n第二行 \\\"x\\\" 结尾\\\\";
    // An empty script leaves the answer to the watcher's default, which for a box with only an OK
    // button is IDOK.
    DemoRun run = RunDemo(Args({"ask", "ok", caption, text}), {});
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].CaptionUtf8(), caption);
    EXPECT_EQ(run.boxes[0].TextUtf8(), text);
    // Unlike the yesno box, a plain ask box is not topmost.
    EXPECT_FALSE(run.boxes[0].topmost);
    EXPECT_EQ(run.boxes[0].answered, IDOK) << "default answer";
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(100 + IDOK));
}

TEST(BoxWatcher, AnswersBoxesInSequence)
{
    // Two answers for two boxes: the first goes to the first box seen, the second to the next.
    DemoRun run = RunDemo(Args({"twice"}), {IDCANCEL, IDYES});
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].CaptionUtf8(), u8"提示");
    EXPECT_EQ(run.boxes[0].TextUtf8(), u8"第一个对话框");
    EXPECT_EQ(run.boxes[0].answered, IDCANCEL);
    EXPECT_EQ(run.boxes[1].CaptionUtf8(), u8"错误");
    EXPECT_EQ(run.boxes[1].TextUtf8(), u8"第二个对话框");
    EXPECT_EQ(run.boxes[1].answered, IDYES);
    EXPECT_LE(run.boxes[0].seenAt, run.boxes[1].seenAt);
    // The twice mode ends with ten times the first answer plus the second: 10 × 2 + 6 = 26 here.
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(10 * IDCANCEL + IDYES));
}

TEST(BoxWatcher, RecordsOwnerWindow)
{
    DemoRun owned = RunDemo(Args({"owned"}), {IDCANCEL});
    ASSERT_EQ(owned.boxes.size(), 1u);
    EXPECT_NE(owned.boxes[0].owner, nullptr);
    EXPECT_EQ(owned.boxes[0].OwnerCaptionUtf8(), "boxdemo owner");
    EXPECT_EQ(owned.boxes[0].CaptionUtf8(), u8"错误");
    EXPECT_EQ(owned.exitCode, std::optional<DWORD>(100 + IDCANCEL));

    DemoRun unowned = RunDemo(Args({"yesno"}), {IDYES});
    ASSERT_EQ(unowned.boxes.size(), 1u);
    EXPECT_EQ(unowned.boxes[0].owner, nullptr);
    // Without an owner the owner caption stays empty.
    EXPECT_TRUE(unowned.boxes[0].ownerCaption.empty());
}

// A box the script does not answer stays open: the watcher never invents an answer, and a
// scripted button the box lacks is not pressed either.
TEST(BoxWatcher, LeavesBoxOpenWithoutApplicableAnswer)
{
    struct Case {
        std::vector<std::wstring> args;
        std::vector<int> script;
        int wanted;
    };
    // wanted is the button the watcher would have pressed, or 0 when it had none to choose.
    const Case cases[] = {
        {Args({"yesno"}), {}, 0},                      // no IDOK, two buttons: no default
        {Args({"ask", "ok", "c", "t"}), {IDYES}, IDYES},  // not on the box
        {Args({"ask", "ok", "c", "t"}), {0}, 0},        // NONE: left open on purpose
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.args[0]) + " with " + std::to_string(c.script.size()) + " answers");
        ChildProcess child;
        std::string error;
        ASSERT_TRUE(child.Start(Launch(L"boxdemo.exe", c.args), &error)) << error;
        BoxWatcher watcher(child.Pid(), Script(c.script));
        // Waits until the first box is recorded, since here no answer will end the program.
        ASSERT_TRUE(watcher.WaitForBoxes(1, kRunMs));
        BoxRecord box = watcher.Boxes()[0];
        EXPECT_EQ(box.wanted, c.wanted);
        EXPECT_EQ(box.answered, 0);
        // Still waiting on its box a while later.
        EXPECT_FALSE(child.WaitExit(500).has_value());
        // The box stays open, so the child must be killed before the next case.
        EXPECT_TRUE(child.Kill());
    }
}

TEST(ChildProcess, ProgramWithoutBoxGivesItsExitCode)
{
    DemoRun run = RunDemo(Args({"exit", "5"}), {});
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(5));
    // A program that shows no box leaves the watcher's list empty while its exit code comes
    // through unchanged.
    EXPECT_TRUE(run.boxes.empty());
}

TEST(ChildProcess, HangingProgramTimesOutAndIsKilled)
{
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(Launch(L"boxdemo.exe", Args({"hang"})), &error)) << error;
    EXPECT_FALSE(child.WaitExit(1000).has_value());
    EXPECT_TRUE(child.Kill());
    // After Kill the wait returns at once with the runner's own kill code.
    EXPECT_EQ(child.WaitExit(0), std::optional<DWORD>(ChildProcess::kKilledExitCode));
}

TEST(ChildProcess, MissingProgramIsAnError)
{
    ChildProcess child;
    std::string error;
    EXPECT_FALSE(child.Start(Launch(L"no-such-program.exe", {}), &error));
    // The error text names the program that could not be started.
    EXPECT_NE(error.find("no-such-program.exe"), std::string::npos) << error;
}

// A fresh folder with a Chinese name inside Wine's (per-prefix) temporary folder.
std::wstring MakeWorkFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    for (int n = 0;; ++n) {
        // The name holds a space and non-ASCII characters, both of which the launch and the box
        // text must carry intact.
        std::wstring folder = std::wstring(temp) + L"盒子 " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return std::wstring();
    }
}

TEST(ChildProcess, PassesWorkingFolderAndEnvironment)
{
    std::wstring folder = MakeWorkFolder();
    ASSERT_FALSE(folder.empty());
    // "path" is spelled differently from the inherited "PATH" on purpose: it must replace it.
    LaunchSpec request = Launch(L"boxdemo.exe", Args({"where", "Path"}));
    request.workingDir = folder;
    request.env = {{L"path", FromUtf8(u8"C:\\值 one")}};
    ChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start(request, &error)) << error;
    // A watcher with no script, so boxdemo's OK box gets the default IDOK and the exit code is
    // 101.
    BoxWatcher watcher(child.Pid());
    EXPECT_EQ(child.WaitExit(kRunMs), std::optional<DWORD>(100 + IDOK));
    watcher.Stop();
    std::vector<BoxRecord> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // boxdemo's where mode shows its working folder as the caption and the named variable's value
    // as the text.
    EXPECT_EQ(boxes[0].caption, folder);
    EXPECT_EQ(boxes[0].TextUtf8(), u8"C:\\值 one");
    RemoveDirectoryW(folder.c_str());
}

TEST(BuildCommandLine, SplitsBackIntoTheSameArguments)
{
    // Each argument is a case the quoting must handle: empty, a space, quotes, a trailing
    // backslash, backslashes before a space or a quote, and a tab.
    const std::vector<std::wstring> args = {L"", L"a b", L"\"q\"", L"x\\", L"x\\\\ y", L"\\\"", L"tab\there"};
    std::wstring line = BuildCommandLine(L"C:\\dir with space\\p.exe", args);
    int argc = 0;
    // CommandLineToArgvW is the platform's own parser, so matching it shows the line splits as
    // started programs will see it.
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, static_cast<int>(args.size() + 1));
    EXPECT_EQ(std::wstring(argv[0]), L"C:\\dir with space\\p.exe");
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(std::wstring(argv[i + 1]), args[i]) << i;
    LocalFree(argv);
}

struct CliRun {
    std::optional<DWORD> exitCode;
    std::string output;
};

// Runs the boxwatch command-line program with stdout captured, returning its exit code and
// everything it wrote.
CliRun RunCli(const std::vector<std::wstring>& args)
{
    CliRun run;
    LaunchSpec request = Launch(L"boxwatch.exe", args);
    request.captureStdout = true;
    ChildProcess cli;
    std::string error;
    if (!cli.Start(request, &error)) {
        ADD_FAILURE() << error;
        return run;
    }
    run.exitCode = cli.WaitExit(kRunMs);
    run.output = cli.Output();
    return run;
}

TEST(BoxwatchCli, ReportsBoxesAndExitCode)
{
    const std::wstring demo = ProgramBesideSelf(L"boxdemo.exe");
    // Options come before the program; "--" marks where boxwatch's own options end, and the second
    // call shows it may be left out.
    CliRun yesno = RunCli({L"--answer", L"IDNO", L"--", demo, L"yesno"});
    EXPECT_EQ(yesno.output, std::string(u8"box caption=\"提示\" text=\"") + kNetworkText +
                                "\" owner=0x0 answered=IDNO\nexit code=3\n");
    EXPECT_EQ(yesno.exitCode, std::optional<DWORD>(3));

    CliRun twice = RunCli({L"--answer", L"IDOK,IDNO", demo, L"twice"});
    EXPECT_EQ(twice.output, std::string(u8"box caption=\"提示\" text=\"第一个对话框\" owner=0x0 answered=IDOK\n"
                                        u8"box caption=\"错误\" text=\"第二个对话框\" owner=0x0 answered=IDNO\n"
                                        "exit code=17\n"));
    EXPECT_EQ(twice.exitCode, std::optional<DWORD>(10 * IDOK + IDNO));
}

// The watcher also sees boxes of the programs that the watched one starts: here the box
// belongs to boxdemo, started by boxwatch, which is told to leave it to us.
TEST(BoxWatcher, WatchesProgramsStartedByTheWatchedOne)
{
    LaunchSpec request =
        Launch(L"boxwatch.exe", {L"--answer", L"NONE", L"--", ProgramBesideSelf(L"boxdemo.exe"), L"yesno"});
    request.captureStdout = true;
    ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start(request, &error)) << error;
    // The watcher gets boxwatch's pid, yet the box comes from its child boxdemo.
    BoxWatcher watcher(cli.Pid(), Script({IDNO}));
    EXPECT_EQ(cli.WaitExit(kRunMs), std::optional<DWORD>(3));
    watcher.Stop();
    std::vector<BoxRecord> boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box's pid is the grandchild's, not boxwatch's.
    EXPECT_NE(boxes[0].pid, cli.Pid());
    EXPECT_EQ(boxes[0].answered, IDNO);
    // Whether boxwatch itself saw the box before ours answered it is a race; its verdict is not.
    std::string output = cli.Output();
    // Only the tail from "exit code=" is compared, since a box line before it may or may not be
    // there.
    EXPECT_EQ(output.substr(output.find("exit code=")), "exit code=3\n");
    // No line may show a button answered by boxwatch itself.
    EXPECT_EQ(output.find("answered=ID"), std::string::npos) << output;
}

TEST(BoxwatchCli, PassesCwdAndEnvironment)
{
    std::wstring folder = MakeWorkFolder();
    ASSERT_FALSE(folder.empty());
    // The --env value holds an '=' of its own; the expected text shows that only the first '='
    // splits name from value.
    CliRun run = RunCli({L"--cwd", folder, L"--env", FromUtf8(u8"BOXDEMO_VALUE=a=\"b\""), L"--",
                         ProgramBesideSelf(L"boxdemo.exe"), L"where", L"BOXDEMO_VALUE"});
    std::string escapedFolder;
    // boxwatch's output escapes backslashes in the caption, so the expected folder text doubles
    // each one.
    for (char c : ToUtf8(folder))
        escapedFolder += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(run.output, "box caption=\"" + escapedFolder + "\" text=\"a=\\\"b\\\"\" owner=0x0 answered=IDOK\n" +
                              "exit code=" + std::to_string(100 + IDOK) + "\n");
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(100 + IDOK));
    RemoveDirectoryW(folder.c_str());
}

TEST(BoxwatchCli, TimesOutAndKills)
{
    const std::wstring demo = ProgramBesideSelf(L"boxdemo.exe");
    // A box left open is reported as such before the time-out.
    CliRun open = RunCli({L"--timeout", L"1500", L"--answer", L"IDYES", L"--", demo, L"ask", L"ok", L"c", L"t"});
    // The open box is listed with answered=NONE and the scripted button it lacks as wanted, then
    // the time-out line.
    EXPECT_EQ(open.output, "box caption=\"c\" text=\"t\" owner=0x0 answered=NONE wanted=IDYES\ntimeout\n");
    // 124 is the exit code boxwatch gives on a time-out.
    EXPECT_EQ(open.exitCode, std::optional<DWORD>(124));

    CliRun hang = RunCli({L"--timeout", L"500", L"--", demo, L"hang"});
    EXPECT_EQ(hang.output, "timeout\n");
    EXPECT_EQ(hang.exitCode, std::optional<DWORD>(124));
}

TEST(BoxwatchCli, RejectsBadCommandLines)
{
    const std::wstring demo = ProgramBesideSelf(L"boxdemo.exe");
    // Unknown answer names, non-numeric time-outs and a missing program to run give 125; a program
    // that cannot be started gives 127.
    EXPECT_EQ(RunCli({L"--answer", L"IDMAYBE", L"--", demo, L"yesno"}).exitCode, std::optional<DWORD>(125));
    EXPECT_EQ(RunCli({L"--timeout", L"soon", L"--", demo, L"yesno"}).exitCode, std::optional<DWORD>(125));
    EXPECT_EQ(RunCli({L"--answer", L"IDOK"}).exitCode, std::optional<DWORD>(125));
    EXPECT_EQ(RunCli({L"--", ProgramBesideSelf(L"no-such-program.exe")}).exitCode, std::optional<DWORD>(127));
}

}  // namespace
