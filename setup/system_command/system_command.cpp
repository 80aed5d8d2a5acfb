#include "system_command.h"

namespace {

// "C:\Windows\system32", or empty when the system does not say.
std::wstring SystemFolder(void) {
  wchar_t folder[MAX_PATH] = {0};
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(folder, length);
}

HANDLE Start(const std::wstring& commandLine, HANDLE job) {
  // Without the system folder there is no interpreter to trust: nothing is run by name.
  std::wstring folder = SystemFolder();
  if (folder.empty()) return nullptr;
  std::wstring interpreter = folder + L"\\cmd.exe";
  std::wstring line = commandLine;  // CreateProcessW may write into it
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  DWORD flags = CREATE_NO_WINDOW | (job != nullptr ? CREATE_SUSPENDED : 0);
  if (!CreateProcessW(interpreter.c_str(), &line[0], nullptr, nullptr, FALSE, flags, nullptr,
                      folder.c_str(), &startup, &process)) {
    return nullptr;
  }
  if (job != nullptr) {
    // Suspended until it is in the job: a child started before would be outside it.
    if (!AssignProcessToJobObject(job, process.hProcess)) {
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

HANDLE StartSystemCommand(const std::wstring& commandLine) {
  return Start(commandLine, nullptr);
}

HANDLE StartSystemCommandInJob(const std::wstring& commandLine, HANDLE job) {
  return Start(commandLine, job);
}

bool RunSystemCommand(const std::wstring& commandLine) {
  HANDLE process = Start(commandLine, nullptr);
  if (process == nullptr) return false;
  CloseHandle(process);
  return true;
}
