/*
 * Drives one run of OstraClient.exe through a launcher process and a taskbar double, then reads
 * back the record files that they and the fake control write. OstraRunner sets up a test folder
 * holding two program folders and an appdata folder. LiveOstra::Start clears the old records and
 * logs, launches the taskbar double, waits for its "ready" entry and then launches the launcher
 * with the client's command line. While the run goes on, the waits and queries poll those files.
 * Finish waits for the launcher, closes the taskbar double, clears the version key and gathers
 * every record into an OstraRun, at most once per session.
 */
#include "ostra_run.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>

#include "control_command.h"
#include "sibling_program.h"
#include "text_lines.h"

namespace {

size_t Count(const std::vector<RecordEntry>& record, const std::string& kind,
             const std::function<bool(const RecordEntry&)>& also = nullptr) {
  size_t count = 0;
  // Adds one for each entry of `kind` that also passes `also`, when one is given; the bool
  // converts to 0 or 1.
  for (const RecordEntry& entry : record) count += entry.kind == kind && (!also || also(entry));
  return count;
}

// Wine's per-application settings key; its "Version" value picks the Windows version for this one
// program.
const wchar_t kVersionKey[] = L"Software\\Wine\\AppDefaults\\OstraClient.exe";

void SetWindowsVersion(const std::wstring& version) {
  HKEY key = nullptr;
  // ASSERT_EQ in a void helper returns from the helper only: on failure no value is written and
  // the test goes on with the failure recorded.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kVersionKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The byte size includes the terminating null: "win7" gives (4 + 1) * 2 = 10 bytes.
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Removes the per-application key, so later runs get the prefix's own version again.
void ClearWindowsVersion() { RegDeleteKeyW(HKEY_CURRENT_USER, kVersionKey); }

bool CopyBesideSelf(const wchar_t* name, const std::wstring& folder) {
  // FALSE lets the copy overwrite a file already there.
  return CopyFileW(ProgramBesideSelf(name).c_str(), JoinPath(folder, name).c_str(), FALSE) != 0;
}

}  // namespace

// Runner

OstraRunner::OstraRunner() : appData_(JoinPath(folder_.Path(), L"appdata")) {
  MakeFolders(JoinPath(appData_, L"QuelinPCClient"));
  // Both folders get the client and Fennimo.exe; only the "program" folder also gets Plexcore.dll.
  for (bool withLibrary : {true, false}) {
    std::wstring folder = ProgramFolder(withLibrary);
    MakeFolders(folder);
    EXPECT_TRUE(CopyBesideSelf(L"OstraClient.exe", folder));
    EXPECT_TRUE(CopyBesideSelf(L"Fennimo.exe", folder));
    if (withLibrary) {
      EXPECT_TRUE(CopyBesideSelf(L"Plexcore.dll", folder));
    }
  }
}

std::wstring OstraRunner::ProgramFolder(bool withLibrary) const {
  return PathOf(withLibrary ? L"program" : L"program-without-library");
}

std::wstring OstraRunner::DataFilePath(const std::wstring& name) const {
  return JoinPath(JoinPath(appData_, L"QuelinPCClient"), name);
}

void OstraRunner::WriteDataFile(const std::wstring& name, const std::string& bytes) const {
  std::wstring path = DataFilePath(name);
  // Makes the parent folder of the path first, so `name` may hold subfolders separated by
  // backslashes.
  MakeFolders(path.substr(0, path.find_last_of(L'\\')));
  WriteWholeFile(path, bytes);
}

std::unique_ptr<LiveOstra> OstraRunner::Start(const OstraSession& session) const {
  std::unique_ptr<LiveOstra> live(new LiveOstra(this, session));
  // On failure Start has already added a test failure; dropping `live` runs its destructor, which
  // calls Finish to undo what was set up.
  if (!live->Start()) return nullptr;
  return live;
}

OstraRun OstraRunner::Run(const OstraSession& session) const {
  std::unique_ptr<LiveOstra> live = Start(session);
  // A default OstraRun has no exit code and empty records.
  if (live == nullptr) return OstraRun();
  live->WaitConnectHandled();
  // Close is only posted while the launcher still runs.
  if (!live->Ended()) live->Close();
  return live->Finish();
}

// Session

LiveOstra::LiveOstra(const OstraRunner* runner, const OstraSession& session) : runner_(runner), session_(session) {}

LiveOstra::~LiveOstra() {
  // Makes sure the taskbar double is closed and the version key cleared even if the test never
  // calls Finish.
  if (started_) Finish();
}

bool LiveOstra::Start() {
  // Deleting the previous run's records keeps the polls from matching stale entries.
  for (const wchar_t* name : {L"record.txt", L"calls.txt", L"control.txt", L"taskbar.txt", L"fennimo.txt"}) {
    DeleteFileW(runner_->PathOf(name).c_str());
  }
  const std::wstring programs = runner_->ProgramFolder(!session_.withoutLibrary);
  WIN32_FIND_DATAW found;
  // Old client logs in the program folder are deleted too, so Log and CountLog see only this run.
  HANDLE search = FindFirstFileW(JoinPath(programs, L"Norvex_*.log").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileW(JoinPath(programs, found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (!session_.windowsVersion.empty()) SetWindowsVersion(session_.windowsVersion);
  // Set before anything is launched, so Finish also undoes the version key when a launch below
  // fails.
  started_ = true;

  std::string error;
  LaunchSpec taskbar;
  taskbar.program = ProgramBesideSelf(L"taskbar.exe");
  taskbar.args = {L"--record", runner_->PathOf(L"taskbar.txt")};
  if (!taskbar_.Start(taskbar, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  // Ended stays false until the launcher starts, so this wait ends only on "ready" or on the
  // time-out.
  bool ready = WaitUntil([&] { return !EntriesOf(Taskbar(), "ready").empty(); }, kOstraSessionMs);
  if (!ready) {
    ADD_FAILURE() << "the taskbar double did not start";
    return false;
  }
  const RecordEntry shown = EntriesOf(Taskbar(), "ready")[0];
  // The record carries window handles as numbers; they go back to HWND through uintptr_t.
  tray_ = reinterpret_cast<HWND>(static_cast<uintptr_t>(shown.Number("tray")));
  startButton_ = reinterpret_cast<HWND>(static_cast<uintptr_t>(shown.Number("button")));
  // The client must find these, not a taskbar of Wine's own.
  EXPECT_EQ(FindWindowW(L"Shell_TrayWnd", nullptr), tray_);
  EXPECT_EQ(FindWindowW(L"Button", nullptr), startButton_);

  // The template handed to the launcher sets the call log to calls.txt, the file that Calls reads.
  WriteWholeFile(runner_->PathOf(L"template.ini"), "call_log=" + Narrow(runner_->PathOf(L"calls.txt")) + "\n");
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"launcher.exe");
  request.args = {L"--record", runner_->PathOf(L"record.txt"),
                  L"--plexcore-config", runner_->PathOf(L"plexcore.ini"),
                  L"--plexcore-template", runner_->PathOf(L"template.ini"),
                  L"--timeout", std::to_wstring(session_.timeoutMs),
                  L"--cwd", runner_->Folder(),
                  L"--env", L"appdata=" + session_.appData.value_or(runner_->AppData()),
                  L"--env", L"RDPCONTROL_DOUBLE_RECORD=" + runner_->PathOf(L"control.txt"),
                  L"--env", L"FENNIMO_DOUBLE_RECORD=" + runner_->PathOf(L"fennimo.txt")};
  if (session_.holdConnect) request.args.insert(request.args.end(), {L"--env", L"RDPCONTROL_DOUBLE_CONNECT=hold"});
  if (!session_.commandTail.empty()) {
    request.args.insert(request.args.end(), {L"--command-tail", session_.commandTail});
  }
  // "--" ends the launcher's options; after it come the client's path and then the session's own
  // arguments.
  request.args.push_back(L"--");
  request.args.push_back(JoinPath(programs, L"OstraClient.exe"));
  request.args.insert(request.args.end(), session_.args.begin(), session_.args.end());
  if (!launcher_.Start(request, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  // Only from here on do Ended and Finish wait on the launcher.
  launcherStarted_ = true;
  return true;
}

std::vector<RecordEntry> LiveOstra::Control() const {
  return ParseRecord(ReadWholeFile(runner_->PathOf(L"control.txt")));
}

std::vector<std::string> LiveOstra::Calls() const { return NonEmptyLines(ReadWholeFile(runner_->PathOf(L"calls.txt"))); }

std::vector<RecordEntry> LiveOstra::Launcher() const {
  return ParseRecord(ReadWholeFile(runner_->PathOf(L"record.txt")));
}

std::vector<RecordEntry> LiveOstra::Taskbar() const {
  return ParseRecord(ReadWholeFile(runner_->PathOf(L"taskbar.txt")));
}

std::vector<std::string> LiveOstra::Log() const {
  std::vector<std::string> log;
  const std::wstring programs = runner_->ProgramFolder(!session_.withoutLibrary);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(JoinPath(programs, L"Norvex_*.log").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return log;
  do {
    // Each line is cut after its first "] ", dropping the leading time: "[t] Connect" becomes
    // "Connect"; lines without it stay whole.
    for (const std::string& line : NonEmptyLines(ReadWholeFile(JoinPath(programs, found.cFileName)))) {
      size_t text = line.find("] ");
      log.push_back(text == std::string::npos ? line : line.substr(text + 2));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return log;
}

size_t LiveOstra::CountLog(const std::string& line) const {
  size_t count = 0;
  for (const std::string& logged : Log()) count += logged == line;
  return count;
}

// WaitExit(0) checks without waiting.
bool LiveOstra::Ended() { return launcherStarted_ && launcher_.WaitExit(0).has_value(); }

bool LiveOstra::WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  ULONGLONG start = GetTickCount64();
  for (;;) {
    if (done()) return true;
    // Once the launcher has ended, `done` is checked one last time, so a record written just
    // before the exit still counts.
    if (Ended()) return done();
    // Polls every 20 ms until the elapsed ticks pass the time-out.
    if (GetTickCount64() - start > timeoutMs) return false;
    Sleep(20);
  }
}

bool LiveOstra::WaitIdle() {
  bool idle = WaitUntil([&] {
    std::vector<RecordEntry> control = Control();
    // Idle means that as many events raised from the queue have finished as were queued: 3 queued
    // and 2 done keeps waiting.
    size_t raised = Count(control, "event-done", [](const RecordEntry& e) { return e.Text("from") == "queue"; });
    return raised >= Count(control, "queued");
  });
  // A client that has ended counts as idle.
  return idle || Ended();
}

bool LiveOstra::WaitConnectHandled() {
  bool connected = WaitUntil(
      [&] {
        std::vector<RecordEntry> control = Control();
        // With holdConnect the fake records no "tcp" entry, so Connect alone is enough.
        return Count(control, "connect") > 0 &&
               (session_.holdConnect || Count(control, "tcp") > 0);
      },
      kOstraSessionMs);
  // The idle wait after Connect uses the step time-out, not the session one.
  return (connected || Ended()) && WaitIdle();
}

HWND LiveOstra::Dialog() const {
  // Only the first "activate" entry counts; its "parent" is the dialog. Null until one is
  // recorded.
  for (const RecordEntry& entry : EntriesOf(Control(), "activate")) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(entry.Number("parent")));
  }
  return nullptr;
}

HWND LiveOstra::CommandWindow() const {
  // Only the first "created" entry counts; its "window" is the command window.
  for (const RecordEntry& entry : EntriesOf(Control(), "created")) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(entry.Number("window")));
  }
  return nullptr;
}

bool LiveOstra::Raise(const std::string& command) { return Queue(command) && WaitIdle(); }

bool LiveOstra::Queue(const std::string& command) {
  HWND target = CommandWindow();
  if (target == nullptr) return false;
  // The command goes as WM_COPYDATA under the control tag; cbData is the byte count, without a
  // terminating null.
  COPYDATASTRUCT data = {CONTROL_COMMAND_TAG, static_cast<DWORD>(command.size()), const_cast<char*>(command.data())};
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, kOstraStepMs,
                           &answer) ||
      answer != TRUE) {
    return false;
  }
  return true;
}

bool LiveOstra::PostToDialog(UINT message, const std::string& handler) {
  const std::string end = handler + "---END";
  // Counted before posting, so ends that the same handler logged earlier do not satisfy the wait.
  const size_t before = CountLog(end);
  HWND dialog = Dialog();
  if (dialog == nullptr || !PostMessageW(dialog, message, 0, 0)) return false;
  bool handled = WaitUntil([&] { return CountLog(end) > before; });
  return (handled || Ended()) && WaitIdle();
}

bool LiveOstra::Close() {
  HWND dialog = Dialog();
  // True as soon as the message is posted; it does not wait for the client to end.
  return dialog != nullptr && PostMessageW(dialog, WM_CLOSE, 0, 0);
}

bool LiveOstra::TaskbarShown() const {
  bool tray = IsWindowVisible(tray_) != 0;
  bool button = IsWindowVisible(startButton_) != 0;
  // A mismatch only adds a failure; the result is the tray window's visibility.
  EXPECT_EQ(tray, button) << "the tray window and the Start button go together";
  return tray;
}

OstraRun LiveOstra::Finish() {
  OstraRun run;
  if (!started_) return run;
  // Cleared first, so the destructor does not run Finish again.
  started_ = false;
  if (launcherStarted_) {
    // The launcher ends by itself at its time-out; the margin covers killing its client.
    run.exitCode = launcher_.WaitExit(session_.timeoutMs + 30000);
    EXPECT_TRUE(run.exitCode.has_value()) << "the launcher did not end by itself";
  }
  if (tray_ != nullptr) PostMessageW(tray_, WM_CLOSE, 0, 0);
  // The taskbar double is asked to close, and killed if it has not exited within 10 s.
  if (!taskbar_.WaitExit(10000)) taskbar_.Kill();
  if (!session_.windowsVersion.empty()) ClearWindowsVersion();
  // The records are read only after the launcher has been waited on and the taskbar double closed.
  run.recordText = ReadWholeFile(runner_->PathOf(L"record.txt"));
  run.record = ParseRecord(run.recordText);
  run.calls = Calls();
  run.control = Control();
  run.taskbar = Taskbar();
  run.fennimo = ParseRecord(ReadWholeFile(runner_->PathOf(L"fennimo.txt")));
  run.log = Log();
  return run;
}

// Reading the records

std::vector<std::vector<long long>> WindowMessages(const std::vector<RecordEntry>& record,
                                                   const std::string& window) {
  std::vector<std::vector<long long>> messages;
  for (const RecordEntry& entry : EntriesOf(record, window)) {
    // Each entry gives three numbers in the order message, wparam, lparam.
    messages.push_back({entry.Number("message"), entry.Number("wparam"), entry.Number("lparam")});
  }
  return messages;
}

std::vector<std::string> PropertyCalls(const std::vector<RecordEntry>& control) {
  std::vector<std::string> calls;
  for (const RecordEntry& entry : control) {
    if (entry.kind == "put") {
      calls.push_back("put " + entry.Text("object") + " " + entry.Text("id") + " " + entry.Text("type") + " " +
                      (entry.line.find("value=null") != std::string::npos ? "null" : entry.Text("value")));
    } else if (entry.kind == "get" || entry.kind == "call") {
      calls.push_back(entry.kind + " " + entry.Text("object") + " " + entry.Text("id"));
    } else if (entry.kind == "refused") {
      // Refused entries keep their whole recorded line.
      calls.push_back("refused " + entry.line);
    }
  }
  return calls;
}

std::string PutValue(const std::vector<RecordEntry>& control, const std::string& name) {
  std::string value;
  for (const RecordEntry& entry : control) {
    // A later match overwrites an earlier one, so the last put wins; "" when there is none.
    if (entry.kind == "put" && entry.Text("name") == name) value = entry.Text("value");
  }
  return value;
}
