// Fennimo.exe: a stand-in for the animation program that the remote-desktop client starts. It
// appends one line to the file that FENNIMO_DOUBLE_RECORD names (nothing without it) and ends:
//
//   start program="C:\...\Fennimo.exe" args="-CTC2" cwd="C:\...\" t=TICK
//
// with the texts in UTF-8 (\\, \", \r and \n escaped) and TICK the system's millisecond tick
// count, comparable with the other doubles' records.
#include <windows.h>
#include <stdio.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string utf8(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
  return utf8;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    if (c == '\r' || c == '\n') {
      quoted += c == '\r' ? "\\r" : "\\n";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

// The command line after the program's own name, as the starter wrote it.
const wchar_t* Arguments(const wchar_t* line) {
  bool quoted = false;
  for (; *line != 0; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t recordPath[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"FENNIMO_DOUBLE_RECORD", recordPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  wchar_t program[MAX_PATH] = {0};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  wchar_t folder[MAX_PATH] = {0};
  GetCurrentDirectoryW(MAX_PATH, folder);
  char tick[40];
  snprintf(tick, sizeof tick, " t=%llu\n", static_cast<unsigned long long>(GetTickCount64()));
  std::string line = "start program=" + Quoted(Utf8(program)) + " args=" + Quoted(Utf8(Arguments(GetCommandLineW()))) +
                     " cwd=" + Quoted(Utf8(folder)) + tick;
  HANDLE file = CreateFileW(recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
