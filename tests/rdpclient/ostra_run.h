// Running OstraClient.exe from outside, as the launcher would: the launcher double starts it
// with a per-user data folder of the test's own, the shared-data double records the calls,
// the launcher's portal and login windows record the notices, and the client's slot report
// (a test setting) tells what it loaded. OstraClient.exe, launcher.exe and the shared-data
// double stand beside the test program.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher_record.h"
#include "test_folder.h"

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kOstraSessionMs = 60000;

struct OstraSession {
  std::vector<std::wstring> args;  // the client's arguments
  std::wstring commandTail;        // put at the very end of its command line
  std::optional<std::wstring> appData;  // the client's "appdata"; unset: the test's folder
  // Ends a session whose client stays up (its slot was configured): once it has written its
  // slot report, the test posts WM_CLOSE to its dialog.
  bool closeAfterReport = false;
};

struct OstraRun {
  std::optional<DWORD> exitCode;
  std::string recordText;
  std::vector<RecordEntry> record;
  std::vector<std::string> calls;                // the shared-data double's call log
  std::map<std::string, std::string> report;     // empty when none was written
  bool closedByTest = false;                     // the test found the dialog and closed it
};

class OstraRunner {
 public:
  OstraRunner();
  // The folder that stands for the roaming application-data folder ("appdata").
  const std::wstring& AppData() const { return appData_; }
  // A file in "<appdata>\QuelinPCClient" (folders made as needed).
  void WriteDataFile(const std::wstring& name, const std::string& bytes) const;
  OstraRun Run(const OstraSession& session);

 private:
  std::wstring PathOf(const wchar_t* name) const { return JoinPath(folder_.Path(), name); }

  TestFolder folder_;
  std::wstring appData_;
};

// (message, wParam, lParam) of the record's lines of `window` ("portal" or "login").
std::vector<std::vector<long long>> WindowMessages(const std::vector<RecordEntry>& record,
                                                   const std::string& window);
