// Stand-in for the setup package that starts the installer once it has unpacked: starts the
// program named on its command line (with the rest as its arguments, in the program's own
// folder), waits for it and ends with its exit code. Tests copy it under the package's image
// name, "QuelinNorvex_setup*.exe", or under any other to stand for another parent.
// A bad command line or a program that cannot be started exits with 64.
#include <windows.h>

#include <string>

#include "argument_text.h"

namespace {

const int kBadUsage = 64;

// The folder of the first argument, which may be quoted.
std::wstring FolderOfProgram(const std::wstring& arguments) {
  std::wstring program;
  if (!arguments.empty() && arguments[0] == L'"') {
    program = arguments.substr(1, arguments.find(L'"', 1) - 1);
  } else {
    program = arguments.substr(0, arguments.find(L' '));
  }
  size_t slash = program.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : program.substr(0, slash);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::wstring arguments = ArgumentText();
  if (arguments.empty()) return kBadUsage;
  std::wstring folder = FolderOfProgram(arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &arguments[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return kBadUsage;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = kBadUsage;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
