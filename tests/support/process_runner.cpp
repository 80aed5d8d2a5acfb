/*
 * Starts a child program for a test and watches it from outside. BuildCommandLine quotes each
 * argument so that CommandLineToArgvW splits it back, and BuildEnvironment lays the requested
 * variables over the caller's; ChildProcess::Start joins both to create the child suspended, put
 * it in a kill-on-close job and only then resume it. When output is captured, one pipe takes
 * stdout, stderr or both, and a reader thread appends what arrives to output_ under outputMutex_,
 * signalling outputChanged_ when the pipe closes or StopReader asks it to end. The destructor
 * kills a child still running, stops the reader and closes the job, which ends whatever the child
 * left.
 */
#include "process_runner.h"

#include <chrono>
#include <cwctype>

#include "text_utf8.h"

namespace {

// Must run before any other call can change the thread's last error.
std::string LastErrorText(const char* what)
{
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

void AppendQuoted(const std::wstring& arg, std::wstring* line)
{
    // An argument with no blank, tab, newline or quote goes in as it is; an empty one still gets
    // quotes so that it stays an argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        *line += arg;
        return;
    }
    *line += L'"';
    size_t backslashes = 0;
    // Backslashes are only counted until the next character shows what follows them. Before a
    // quote each is doubled and one more escapes the quote: a\"b becomes "a\\\"b". Elsewhere they
    // go through unchanged.
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line->append(backslashes * 2 + 1, L'\\');
        else
            line->append(backslashes, L'\\');
        backslashes = 0;
        *line += c;
    }
    // Backslashes before the closing quote are doubled so they do not escape it.
    line->append(backslashes * 2, L'\\');
    *line += L'"';
}

// Case-insensitive comparison of environment names, character by character through towupper.
bool SameName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    }
    return true;
}

// The caller's environment with request.env laid over it, as a block for CreateProcessW.
std::wstring BuildEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& extra)
{
    std::vector<std::wstring> entries;
    // The block is null-terminated strings back to back, ended by an empty one, where the loop
    // stops.
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
            entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        bool replaced = false;
        // Every entry of that name is replaced. A name not found is appended, so a later pair of
        // the same name in `extra` replaces that appended entry.
        for (std::wstring& entry : entries) {
            // Entries such as "=C:=C:\dir" start with '='; the name ends at the next one.
            size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos && SameName(entry.substr(0, eq), name)) {
                entry = name + L"=" + value;
                replaced = true;
            }
        }
        if (!replaced)
            entries.push_back(name + L"=" + value);
    }
    // Each entry ends in a null and one more null ends the block, the layout CreateProcessW takes
    // with CREATE_UNICODE_ENVIRONMENT.
    std::wstring out;
    for (const std::wstring& entry : entries) {
        out += entry;
        out += L'\0';
    }
    out += L'\0';
    return out;
}

}  // namespace

std::wstring BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& args)
{
    std::wstring line;
    AppendQuoted(program, &line);
    for (const std::wstring& arg : args) {
        line += L' ';
        AppendQuoted(arg, &line);
    }
    return line;
}

ChildProcess::~ChildProcess()
{
    // A zero wait only tests whether the child still runs; Kill is called just for one that does.
    // The reader is stopped before the handles close.
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
        Kill();
    StopReader();
    if (job_)
        CloseHandle(job_);  // kill-on-close ends whatever the child left running
    if (process_)
        CloseHandle(process_);
}

// Refuses a second start. On a failure it closes every handle it made and resets it, so the object
// stays unstarted.
bool ChildProcess::Start(const LaunchSpec& request, std::string* error)
{
    if (process_) {
        *error = "already started";
        return false;
    }
    // The tail is added after quoting, exactly as given.
    std::wstring commandLine = BuildCommandLine(request.program, request.args) + request.commandLineTail;
    std::wstring environment = BuildEnvironment(request.env);

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    HANDLE outputWrite = nullptr;
    BOOL inheritHandles = FALSE;
    // Both streams share one pipe when both are captured, so their text interleaves; standard
    // input is always the caller's.
    if (request.captureStdout || request.captureStderr) {
        SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
        if (!CreatePipe(&outputRead_, &outputWrite, &inheritable, 0)) {
            *error = LastErrorText("CreatePipe");
            return false;
        }
        // Only the write end may pass to the child; an inherited read end would keep the pipe open
        // from the child's side as well.
        SetHandleInformation(outputRead_, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = request.captureStdout ? outputWrite : GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = request.captureStderr ? outputWrite : GetStdHandle(STD_ERROR_HANDLE);
        inheritHandles = TRUE;
    }

    // The child joins a job first (it starts suspended) so Kill() and the destructor also
    // reach the programs it starts. A caller already inside a job that allows no nesting
    // cannot do that; the child is then handled on its own.
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        // With this limit, closing job_ ends every process still in the job.
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }

    PROCESS_INFORMATION info = {};
    // The command line is passed as a writable buffer because CreateProcessW may change it in
    // place.
    BOOL started = CreateProcessW(request.program.c_str(), &commandLine[0], nullptr, nullptr, inheritHandles,
                                  CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, &environment[0],
                                  request.workingDir.empty() ? nullptr : request.workingDir.c_str(), &startup,
                                  &info);
    // Saved at once, before CloseHandle can overwrite the error.
    DWORD startError = GetLastError();
    if (outputWrite)
        CloseHandle(outputWrite);  // the child holds the only write end now
    if (!started) {
        *error = "CreateProcessW(" + ToUtf8(request.program) + ") failed, error " + std::to_string(startError);
        if (outputRead_) {
            CloseHandle(outputRead_);
            outputRead_ = nullptr;
        }
        if (job_) {
            CloseHandle(job_);
            job_ = nullptr;
        }
        return false;
    }
    // Assigned while the child is still suspended, so nothing it starts can run outside the job. A
    // failed assignment drops the job and leaves the child on its own.
    if (job_ && !AssignProcessToJobObject(job_, info.hProcess)) {
        CloseHandle(job_);
        job_ = nullptr;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    if (outputRead_)
        reader_ = std::thread(&ChildProcess::ReadOutput, this);
    return true;
}

std::optional<DWORD> ChildProcess::WaitExit(DWORD timeoutMs)
{
    // Nothing for an unstarted child, for one still running after timeoutMs, or when its exit code
    // cannot be read.
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process_, &code))
        return std::nullopt;
    return code;
}

// The job is ended first to reach the child's descendants, then the child itself in case no job
// holds it. True only if the child is gone within 10 seconds.
bool ChildProcess::Kill()
{
    if (!process_)
        return false;
    if (job_)
        TerminateJobObject(job_, kKilledExitCode);
    TerminateProcess(process_, kKilledExitCode);
    return WaitForSingleObject(process_, 10000) == WAIT_OBJECT_0;
}

// Polls instead of blocking in ReadFile: a grandchild may keep the write end open for ever,
// and the destructor must still be able to end this thread.
void ChildProcess::ReadOutput()
{
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        // Fails once every write end has closed, which ends the loop.
        if (!PeekNamedPipe(outputRead_, nullptr, 0, nullptr, &available, nullptr))
            break;  // every writer has gone
        if (available > 0) {
            DWORD got = 0;
            // Never asks for more than is waiting, so ReadFile returns at once instead of
            // blocking.
            if (!ReadFile(outputRead_, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &got,
                          nullptr))
                break;
            std::lock_guard<std::mutex> lock(outputMutex_);
            output_.append(buffer, got);
            continue;
        }
        std::unique_lock<std::mutex> lock(outputMutex_);
        // With nothing waiting, sleeps up to 20 ms, and leaves at once when StopReader sets
        // stopReader_ and notifies.
        if (outputChanged_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopReader_; }))
            break;
    }
    // Set however the loop ended, so that a waiting Output() wakes.
    std::lock_guard<std::mutex> lock(outputMutex_);
    outputClosed_ = true;
    outputChanged_.notify_all();
}

// Without a reader thread (no capture, or already stopped) it returns at once. Otherwise it
// returns a copy of what has arrived once the pipe closes, or when waitMs runs out even if the
// pipe is still open.
std::string ChildProcess::Output(DWORD waitMs)
{
    std::unique_lock<std::mutex> lock(outputMutex_);
    if (reader_.joinable())
        outputChanged_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return outputClosed_; });
    return output_;
}

void ChildProcess::StopReader()
{
    // The flag is set under the mutex so the reader's wait predicate cannot miss it. The thread is
    // joined before outputRead_ is closed, because it still reads through that handle.
    if (reader_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(outputMutex_);
            stopReader_ = true;
            outputChanged_.notify_all();
        }
        reader_.join();
    }
    if (outputRead_) {
        CloseHandle(outputRead_);
        outputRead_ = nullptr;
    }
}
