// Starts a program under test and observes it from outside: exit code, time-out, kill.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct LaunchSpec {
    std::wstring program;
    std::vector<std::wstring> args;
    std::wstring workingDir;  // empty: the caller's
    // Set in the child on top of the caller's environment (names compare case-insensitively).
    std::vector<std::pair<std::wstring, std::wstring>> env;
    // Put at the very end of the command line as it stands, after the quoted arguments, for
    // a program that reads its raw command line (a trailing blank, a lone quote).
    std::wstring commandLineTail;
    // Collect the child's standard output (Output()); otherwise it shares the caller's.
    bool captureStdout = false;
    // Collect its standard error into Output() too (interleaved with the output when both are).
    bool captureStderr = false;
};

// Builds a command line that CommandLineToArgvW and the C runtime split back into exactly
// these arguments (spaces, quotes and trailing backslashes included).
std::wstring BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& args);

class ChildProcess {
public:
    // Exit code given to a process ended by Kill().
    static constexpr DWORD kKilledExitCode = 137;

    ChildProcess() = default;
    // A child still running is killed: no test leaves a stray program behind.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const LaunchSpec& request, std::string* error);

    DWORD Pid() const { return pid_; }
    HANDLE Handle() const { return process_; }

    // The exit code once the child has ended, nothing if it still runs after timeoutMs.
    std::optional<DWORD> WaitExit(DWORD timeoutMs);
    // Ends the child, and the programs it started where the job object allows, and waits
    // for it to be gone.
    bool Kill();

    // Captured standard output. Waits up to waitMs for the pipe to close (every holder of
    // its write end has ended), then returns what arrived.
    std::string Output(DWORD waitMs = 5000);

private:
    void ReadOutput();
    void StopReader();

    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    DWORD pid_ = 0;

    HANDLE outputRead_ = nullptr;
    std::thread reader_;
    std::mutex outputMutex_;
    std::condition_variable outputChanged_;
    std::string output_;
    bool outputClosed_ = false;
    bool stopReader_ = false;
};
