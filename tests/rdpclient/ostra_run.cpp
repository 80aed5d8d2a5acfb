#include "ostra_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "process_runner.h"
#include "sibling_program.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct DialogSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM context) {
  DialogSearch* search = reinterpret_cast<DialogSearch*>(context);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[16] = {0};
  GetClassNameW(window, name, 16);
  if (pid != search->pid || wcscmp(name, L"#32770") != 0) return TRUE;
  search->found = window;
  return FALSE;
}

bool WaitFor(DWORD timeoutMs, const std::function<bool()>& done) {
  ULONGLONG start = GetTickCount64();
  while (!done()) {
    if (GetTickCount64() - start > timeoutMs) return false;
    Sleep(50);
  }
  return true;
}

// The client's pid from the launcher's record, once written.
DWORD ClientPid(const std::wstring& recordPath) {
  for (const RecordEntry& entry : EntriesOf(ParseRecord(ReadWholeFile(recordPath)), "client")) {
    return static_cast<DWORD>(entry.Number("pid"));
  }
  return 0;
}

}  // namespace

OstraRunner::OstraRunner() : appData_(JoinPath(folder_.Path(), L"appdata")) {
  MakeFolders(JoinPath(appData_, L"QuelinPCClient"));
}

void OstraRunner::WriteDataFile(const std::wstring& name, const std::string& bytes) const {
  std::wstring path = JoinPath(JoinPath(appData_, L"QuelinPCClient"), name);
  MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  WriteWholeFile(path, bytes);
}

OstraRun OstraRunner::Run(const OstraSession& session) {
  for (const wchar_t* name : {L"record.txt", L"calls.txt", L"report.txt"}) {
    DeleteFileW(PathOf(name).c_str());
  }
  WriteWholeFile(PathOf(L"template.ini"), "call_log=" + Narrow(PathOf(L"calls.txt")) + "\n");
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"launcher.exe");
  request.args = {L"--record", PathOf(L"record.txt"),
                  L"--plexcore-config", PathOf(L"plexcore.ini"),
                  L"--plexcore-template", PathOf(L"template.ini"),
                  L"--timeout", std::to_wstring(kOstraSessionMs),
                  L"--cwd", folder_.Path(),
                  L"--env", L"appdata=" + session.appData.value_or(appData_),
                  L"--env", L"OSTRA_TEST_SLOT_REPORT=" + PathOf(L"report.txt")};
  if (!session.commandTail.empty()) request.args.insert(request.args.end(), {L"--command-tail", session.commandTail});
  request.args.push_back(L"--");
  request.args.push_back(ProgramBesideSelf(L"OstraClient.exe"));
  request.args.insert(request.args.end(), session.args.begin(), session.args.end());

  OstraRun run;
  ChildProcess launcher;
  std::string error;
  if (!launcher.Start(request, &error)) {
    ADD_FAILURE() << error;
    return run;
  }
  if (session.closeAfterReport) {
    bool reported = WaitFor(kOstraSessionMs, [&] {
      return FileExists(PathOf(L"report.txt")) || launcher.WaitExit(0).has_value();
    });
    DialogSearch search = {ClientPid(PathOf(L"record.txt")), nullptr};
    if (reported && search.pid != 0 &&
        WaitFor(10000, [&] {
          EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&search));
          return search.found != nullptr;
        })) {
      run.closedByTest = PostMessageW(search.found, WM_CLOSE, 0, 0) != 0;
    }
  }
  // The launcher ends by itself at its time-out; the margin covers killing its client.
  run.exitCode = launcher.WaitExit(kOstraSessionMs + 30000);
  EXPECT_TRUE(run.exitCode.has_value()) << "the launcher did not end by itself";
  run.recordText = ReadWholeFile(PathOf(L"record.txt"));
  run.record = ParseRecord(run.recordText);
  run.calls = Lines(ReadWholeFile(PathOf(L"calls.txt")));
  for (const std::string& line : Lines(ReadWholeFile(PathOf(L"report.txt")))) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) run.report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return run;
}

std::vector<std::vector<long long>> WindowMessages(const std::vector<RecordEntry>& record,
                                                   const std::string& window) {
  std::vector<std::vector<long long>> messages;
  for (const RecordEntry& entry : EntriesOf(record, window)) {
    messages.push_back({entry.Number("message"), entry.Number("wparam"), entry.Number("lparam")});
  }
  return messages;
}
