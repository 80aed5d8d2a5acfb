// boxwatch: runs a program, answers its message boxes and reports them, for scripts and
// test doubles that check boxes from outside.
//
//   boxwatch.exe [--answer IDOK,IDCANCEL,...] [--timeout ms] [--cwd dir] [--env NAME=VALUE]...
//                -- program.exe [args...]
//
// Prints (UTF-8) one line per box as it is seen,
//   box caption="..." text="..." owner=0x... answered=IDOK
// (answered=NONE wanted=IDYES when the chosen button was not on the box; `"`, `\` and line
// breaks in texts are escaped), then "exit code=N" and exits with the program's code, or
// prints "timeout", kills the program and exits with 124.
// 125: bad command line; 127: the program could not be started.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "box_answers.h"
#include "box_watcher.h"
#include "process_runner.h"
#include "text_utf8.h"

namespace {

const int kTimedOut = 124;
const int kBadUsage = 125;
const int kCannotStart = 127;
const DWORD kDefaultTimeoutMs = 60000;

// When standard output is a console, the UTF-8 text is widened and written with WriteConsoleW so
// non-ASCII captions show correctly; a pipe or file gets the raw UTF-8 bytes, which is what
// scripts read.
void WriteOut(const std::string& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        std::wstring wide = FromUtf8(text);
        DWORD written = 0;
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void WriteErr(const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Quotes, backslashes and line breaks are escaped so each box stays on one line with its quoted
// fields intact; a text of a"b followed by a newline prints as a\"b\n.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string BoxLine(const BoxRecord& box)
{
    char owner[32];
    // The owner handle is printed in hexadecimal, so a box without an owner shows owner=0x0.
    std::snprintf(owner, sizeof(owner), "0x%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(box.owner)));
    std::string line = "box caption=\"" + Escaped(box.CaptionUtf8()) + "\" text=\"" + Escaped(box.TextUtf8()) +
                       "\" owner=" + owner + " answered=" + AnswerName(box.answered);
    // answered 0 means no button was pressed for this box; wanted is added only when a button had
    // been chosen for it, naming the one that was not on the box.
    if (box.answered == 0 && box.wanted != 0)
        line += " wanted=" + AnswerName(box.wanted);
    return line + "\n";
}

// Returns kBadUsage so every caller can end main with return Usage(...).
int Usage(const std::string& problem)
{
    WriteErr("boxwatch: " + problem +
             "\nusage: boxwatch.exe [--answer IDOK,IDCANCEL,...] [--timeout ms] [--cwd dir] "
             "[--env NAME=VALUE]... -- program.exe [args...]\n");
    return kBadUsage;
}

}  // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return Usage("cannot read the command line");

    LaunchSpec request;
    BoxWatchOptions options;
    DWORD timeoutMs = kDefaultTimeoutMs;
    int i = 1;
    // Options are read until "--" or the first argument not starting with "--"; that argument is
    // the program and all later ones are its arguments, even if they start with "--".
    for (; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--") {
            ++i;
            break;
        }
        if (arg.rfind(L"--", 0) != 0)
            break;  // the program itself
        // Every option takes exactly one value, so an option as the last argument is an error.
        if (i + 1 >= argc)
            return Usage("missing value after " + ToUtf8(arg));
        std::wstring value = argv[++i];
        if (arg == L"--answer") {
            std::string error;
            if (!ParseAnswerList(ToUtf8(value), &options.answers, &error))
                return Usage(error);
        } else if (arg == L"--timeout") {
            wchar_t* end = nullptr;
            unsigned long ms = wcstoul(value.c_str(), &end, 10);
            // The empty check is needed because wcstoul stops at the terminator on an empty
            // string, which would otherwise pass as 0.
            if (value.empty() || *end != L'\0')
                return Usage("bad --timeout " + ToUtf8(value));
            timeoutMs = static_cast<DWORD>(ms);
        } else if (arg == L"--cwd") {
            request.workingDir = value;
        } else if (arg == L"--env") {
            size_t eq = value.find(L'=');
            // eq == 0 rejects an empty name; an empty value, as in NAME=, is accepted.
            if (eq == std::wstring::npos || eq == 0)
                return Usage("bad --env " + ToUtf8(value) + " (NAME=VALUE)");
            request.env.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else {
            return Usage("unknown option " + ToUtf8(arg));
        }
    }
    // Reached when nothing follows the options, or nothing follows "--".
    if (i >= argc)
        return Usage("no program given");
    request.program = argv[i];
    for (++i; i < argc; ++i)
        request.args.push_back(argv[i]);

    ChildProcess child;
    std::string error;
    if (!child.Start(request, &error)) {
        WriteErr("boxwatch: " + error + "\n");
        return kCannotStart;
    }
    // The watcher is keyed to the started child's process id, so it can only begin once Start has
    // succeeded.
    BoxWatcher watcher(child.Pid(), options);

    // Boxes() returns the whole list each time; printed counts the lines already written so only
    // new boxes are printed.
    size_t printed = 0;
    auto printNew = [&] {
        std::vector<BoxRecord> boxes = watcher.Boxes();
        for (; printed < boxes.size(); ++printed)
            WriteOut(BoxLine(boxes[printed]));
    };
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        // Waits in slices of at most 50 ms so boxes are reported while the program runs; with 30
        // ms left the slice is 30, and past the deadline it is 0, a final check that does not
        // block.
        DWORD slice = now >= deadline ? 0 : static_cast<DWORD>(deadline - now < 50 ? deadline - now : 50);
        if (std::optional<DWORD> code = child.WaitExit(slice)) {
            // The watcher is stopped before the last print so boxes seen just before the exit are
            // still reported.
            watcher.Stop();
            printNew();
            WriteOut("exit code=" + std::to_string(*code) + "\n");
            return static_cast<int>(*code);
        }
        printNew();
        // The deadline is checked after the wait, so a program that ends within the last slice is
        // reported as exited, not timed out.
        if (now >= deadline)
            break;
    }
    child.Kill();
    watcher.Stop();
    printNew();
    WriteOut("timeout\n");
    return kTimedOut;
}
