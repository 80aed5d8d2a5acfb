// Running OstraClient.exe from outside, as the launcher would: the launcher double starts it
// with a per-user data folder of the test's own; the shared-data double records the library
// calls, the launcher's portal and login windows the notices; the fake remote-desktop control
// (registered in the prefix) records what the client does with it and raises its events; the
// taskbar double and the "Fennimo.exe" double record what happens to them. The client runs
// from a folder of the test's own, so that its log and the programs it starts are the test's.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher_record.h"
#include "process_runner.h"
#include "test_folder.h"

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kOstraSessionMs = 60000;
// How long one step of a session (an event, a launcher message) may take to be handled.
const DWORD kOstraStepMs = 20000;

struct OstraSession {
  std::vector<std::wstring> args;  // the client's arguments
  std::wstring commandTail;        // put at the very end of its command line
  std::optional<std::wstring> appData;  // the client's "appdata"; unset: the runner's folder
  bool withoutLibrary = false;     // no "Plexcore.dll" beside the client
  bool holdConnect = false;        // the fake control only raises OnConnecting on Connect
  // Wine's Windows version for OstraClient.exe ("winxp", "win7"); unset: the prefix's own.
  std::wstring windowsVersion;
  // The launcher double ends the session (killing the client) after this long.
  DWORD timeoutMs = kOstraSessionMs;
};

struct OstraRun {
  std::optional<DWORD> exitCode;
  std::string recordText;
  std::vector<RecordEntry> record;   // the launcher double's
  std::vector<std::string> calls;    // the shared-data double's call log
  std::vector<RecordEntry> control;  // the fake control's record
  std::vector<RecordEntry> taskbar;  // the taskbar double's record
  std::vector<RecordEntry> fennimo;  // one "start" line per start of "Fennimo.exe"
  std::vector<std::string> log;      // the client's log lines, without their time
};

class OstraRunner;

// One run of the client, while it runs: what the doubles have recorded so far, and the steps
// a test takes (events of the fake control, the launcher's messages, closing).
class LiveOstra {
 public:
  ~LiveOstra();

  std::vector<RecordEntry> Control() const;
  std::vector<std::string> Calls() const;
  std::vector<RecordEntry> Launcher() const;
  std::vector<RecordEntry> Taskbar() const;
  std::vector<std::string> Log() const;
  bool Ended();

  // Waits until `done` holds (true) or the client has ended or the time is up (false).
  bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kOstraStepMs);
  // Waits until the fake control has raised every event it queued and the client has handled
  // them, or the client has ended.
  bool WaitIdle();
  // Waits until the fake control has recorded Connect and the events it raises by itself
  // have been handled.
  bool WaitConnectHandled();

  // The dialog (the fake control's container window) and the fake's command window.
  HWND Dialog() const;
  HWND CommandWindow() const;
  // Has the fake control raise an event ("raise 4 i4:264"), then waits until idle. False when
  // the control did not take the command.
  bool Raise(const std::string& command);
  // The same without the wait: the event is raised whenever the client's messages are next
  // dispatched, within a box's own loop too.
  bool Queue(const std::string& command);
  // Posts `message` to the dialog as the launcher does and waits until `handler` has logged its
  // end (or the client has ended), then until idle.
  bool PostToDialog(UINT message, const std::string& handler);
  // Posts WM_CLOSE to the dialog.
  bool Close();
  // Whether the taskbar double's tray window and Start button are shown.
  bool TaskbarShown() const;

  // Waits for the launcher (and with it the client) to end, and collects every record.
  OstraRun Finish();

 private:
  friend class OstraRunner;
  LiveOstra(const OstraRunner* runner, const OstraSession& session);
  bool Start();
  size_t CountLog(const std::string& line) const;

  const OstraRunner* runner_;
  OstraSession session_;
  ChildProcess launcher_;
  ChildProcess taskbar_;
  HWND tray_ = nullptr;
  HWND startButton_ = nullptr;
  bool started_ = false;
  bool launcherStarted_ = false;
};

class OstraRunner {
 public:
  OstraRunner();
  // The folder that stands for the roaming application-data folder ("appdata").
  const std::wstring& AppData() const { return appData_; }
  // A file in "<appdata>\QuelinPCClient" (folders made as needed), and its path.
  void WriteDataFile(const std::wstring& name, const std::string& bytes) const;
  std::wstring DataFilePath(const std::wstring& name) const;

  // Starts a session; null (with a test failure) when it cannot be started.
  std::unique_ptr<LiveOstra> Start(const OstraSession& session) const;
  // Starts a session, closes the client's dialog once its Connect has been handled (unless it
  // has ended by itself) and collects the records.
  OstraRun Run(const OstraSession& session) const;

  const std::wstring& Folder() const { return folder_.Path(); }
  std::wstring PathOf(const wchar_t* name) const { return JoinPath(folder_.Path(), name); }
  // The folder the client runs from, with or without the shared-data library.
  std::wstring ProgramFolder(bool withLibrary) const;

 private:
  TestFolder folder_;
  std::wstring appData_;
};

// (message, wParam, lParam) of the record's lines of `window` ("portal" or "login").
std::vector<std::vector<long long>> WindowMessages(const std::vector<RecordEntry>& record,
                                                   const std::string& window);
// The fake control's property calls as "put object id type value" (values as recorded), the
// object's get and the method call in their order: what the client set and did.
std::vector<std::string> PropertyCalls(const std::vector<RecordEntry>& control);
// The value the client last put for `name` on the fake control, or "" when it put none.
std::string PutValue(const std::vector<RecordEntry>& control, const std::string& name);
