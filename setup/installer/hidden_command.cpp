/*
 * Starts a command line with no window, optionally inside a job. Both public calls go through
 * Start, which copies the line and creates the process without a console. With a job it holds the
 * process suspended until it is assigned. It returns the process handle and closes the thread
 * handle.
 */
#include "hidden_command.h"

namespace {

HANDLE Start(const std::wstring& commandLine, HANDLE job) {
  std::wstring line = commandLine;  // CreateProcessW may write into it
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  DWORD flags = CREATE_NO_WINDOW | (job != nullptr ? CREATE_SUSPENDED : 0);
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                      &process)) {
    return nullptr;
  }
  if (job != nullptr) {
    // Suspended until it is in the job: a child started before would be outside it.
    if (!AssignProcessToJobObject(job, process.hProcess)) {
      // A process that cannot be placed in the job is ended rather than left suspended.
      TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return nullptr;
    }
    ResumeThread(process.hThread);
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace

HANDLE StartHiddenCommand(const std::wstring& commandLine) {
  return Start(commandLine, nullptr);
}

HANDLE StartHiddenCommandInJob(const std::wstring& commandLine, HANDLE job) {
  return Start(commandLine, job);
}
