// taskkill.exe for tests: appends its command line to the record file named by
// TASKKILL_DOUBLE_RECORD (one UTF-8 line per start), then ends every process whose image name
// matches an /IM pattern, as the real tool does with /F. Exit code 0 when it ended at least one
// process, 128 when none matched, as the real tool.
//
// Record line:  args=<the command line after the program name> killed=<image>:<pid>,...
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "argument_text.h"
#include "image_pattern.h"

namespace {

const int kNothingFound = 128;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::vector<std::wstring> ImagePatterns(void) {
  std::vector<std::wstring> patterns;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return patterns;
  for (int i = 1; i + 1 < count; ++i) {
    if (lstrcmpiW(args[i], L"/IM") == 0) patterns.push_back(args[++i]);
  }
  LocalFree(args);
  return patterns;
}

std::string EndMatchingProcesses(const std::vector<std::wstring>& patterns, int* ended) {
  std::string killed;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return killed;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    for (const std::wstring& pattern : patterns) {
      if (!ImageNameMatches(pattern, entry.szExeFile)) continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
      if (process != nullptr) {
        if (TerminateProcess(process, 1)) {
          WaitForSingleObject(process, 5000);
          if (!killed.empty()) killed += ",";
          killed += Utf8(entry.szExeFile) + ":" + std::to_string(entry.th32ProcessID);
          ++*ended;
        }
        CloseHandle(process);
      }
      break;
    }
  }
  CloseHandle(snapshot);
  return killed;
}

void AppendRecord(const std::string& line) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TASKKILL_DOUBLE_RECORD", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  // Several starts may record at once: appends land whole.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int main(void) {
  int ended = 0;
  std::string killed = EndMatchingProcesses(ImagePatterns(), &ended);
  AppendRecord("args=" + Utf8(ArgumentText()) + " killed=" + killed + "\n");
  return ended > 0 ? 0 : kNothingFound;
}
