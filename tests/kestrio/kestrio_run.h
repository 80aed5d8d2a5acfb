// Running Kestrio.exe from outside, as the launcher would: the stream-host double it connects to,
// the shared-data double's settings, the launcher double that starts it (or the test itself in
// the launcher's place), the client's log and its window. Kestrio.exe, Plexcore.dll (the double),
// launcher.exe, streamhost.exe and the fixtures stand beside the test program.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher_record.h"
#include "process_runner.h"
#include "test_folder.h"

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kSessionMs = 90000;

// Polls `done` every 50 ms until it holds or `timeoutMs` passed; its last answer.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);

// --- The stream-host double.
class HostDouble {
 public:
  HostDouble() = default;
  ~HostDouble();  // kills a host still running
  HostDouble(const HostDouble&) = delete;
  HostDouble& operator=(const HostDouble&) = delete;

  // Starts streamhost.exe with `args` (after its --ports-file, --record and --exit-after-ms) and
  // waits until it listens.
  bool Start(const std::vector<std::wstring>& args, std::string* error);
  uint16_t ControlPort() const { return control_; }
  uint16_t VideoPort() const { return video_; }
  uint16_t AudioPort() const { return audio_; }
  uint16_t DelayPort() const { return delay_; }
  uint16_t CursorPort() const { return cursor_; }

  std::string RecordText() const;
  // The bytes, in hexadecimal, of every control packet the host received, in order.
  std::vector<std::string> PacketHexes() const;
  // Record lines that begin (after the time stamp) with `event`.
  std::vector<std::string> Lines(const std::string& event) const;

 private:
  TestFolder folder_;
  ChildProcess process_;
  uint16_t control_ = 0, video_ = 0, audio_ = 0, delay_ = 0, cursor_ = 0;
};

// The clip arguments for a looping stream of a fixture beside the test program.
std::vector<std::wstring> LoopingClip(const wchar_t* clipFile);

// --- The shared-data double's settings.
struct PlexcoreSettings {
  int version = 1801;
  int fullScreen = 1;
  std::string launch = "record";  // record | null | invalid
  std::string host = "127.0.0.1";
  std::string access = "kestrio-e2e";
  uint16_t controlPort = 0, videoPort = 0, audioPort = 0;
  uint16_t networkDelayPort = 0, cursorPushPort = 0;
  HWND halvaneWnd = nullptr;  // for a client started without the launcher double
  HWND kestrioWnd = nullptr;  // what GetKestrioWnd answers before SetKestrioWnd
  std::wstring callLog;
  std::wstring countsLog;  // what the client's process holds (doubles/plexcore/process_counts.h)

  void UseHost(const HostDouble& host);
  std::string Text() const;
};

// --- The client's log: the files "DKestrio.*.log" in the per-user data folder. The folder is
// made when missing, as the launcher's installation would.
class ClientLog {
 public:
  ClientLog();  // notes how long every log file is now
  // What was appended to the log files since.
  std::string NewText() const;
  static std::wstring Folder();

 private:
  std::vector<std::pair<std::wstring, uint64_t>> sizes_;
};

size_t Occurrences(const std::string& text, const std::string& part);

// --- The launcher double running Kestrio.exe in `folder`: the test build beside the test
// program, or `program`, a path below the test program's folder.
struct LauncherResult {
  std::optional<DWORD> exitCode;  // the launcher's: the client's, or 124 after its time-out
  std::string recordText;
  std::vector<RecordEntry> record;
};

class LauncherSession {
 public:
  explicit LauncherSession(const std::wstring& folder, const std::wstring& program = L"Kestrio.exe")
      : folder_(folder), program_(program) {}
  ~LauncherSession();
  LauncherSession(const LauncherSession&) = delete;
  LauncherSession& operator=(const LauncherSession&) = delete;

  // `clientEnvironment` holds "NAME=VALUE" settings for the client's environment.
  bool Start(const PlexcoreSettings& settings, const std::string& script, DWORD timeoutMs,
             std::string* error, const std::vector<std::wstring>& clientEnvironment = {});
  // From the record, once written: the launcher's window and the client's process id.
  HWND LauncherWindow(DWORD timeoutMs = 30000) const;
  DWORD ClientPid(DWORD timeoutMs = 30000) const;
  // Posts WM_CLIENT_NOTIFY `code` to the launcher's window: a trigger for an on=notify step.
  bool Trigger(WPARAM code) const;
  // Waits for the launcher to end (its own time-out plus a margin) and reads its record.
  LauncherResult Finish();
  std::vector<RecordEntry> RecordNow() const;

 private:
  std::wstring folder_;
  std::wstring program_;
  DWORD timeoutMs_ = 0;
  ChildProcess process_;
};

// --- Kestrio.exe started directly by the test, with the shared-data settings in `folder`.
bool StartClientDirectly(const std::wstring& folder, const PlexcoreSettings& settings,
                         ChildProcess* client, std::string* error);

// The client's streaming window ("windowclass" of process `pid`, of any process for 0), waiting
// up to `timeoutMs` for it (and for it to be visible, when asked).
HWND FindClientWindow(DWORD pid, bool visible, DWORD timeoutMs);

// Notices (code, value) among the launcher record's "notify" lines.
std::vector<std::pair<long long, long long>> RecordedNotices(const std::vector<RecordEntry>& record);

// Keys pressed (true) and released (false) in order, as one batch of input to the window that
// has the keyboard focus.
void TypeKeys(const std::vector<std::pair<WORD, bool>>& keys);

// Under Wine a window takes in the X server's keyboard state when the pointer enters it, as its
// showing under the pointer makes it do; keys typed with SendInput never reach the X server, so
// a Ctrl or Shift typed before that and still down is let go in the window's key state. A test
// that types into a window as soon as it shows first puts the pointer in the middle of the
// screen, inside the client area of the streaming window in either style, before the client
// starts (PointerToMidScreen); once the window has shown it waits for the client's first mouse
// move at the host (HostHeardMouseMove: the window took in the pointer's entering; moves are
// sent in 2D game mode, the client's first).
void PointerToMidScreen();
bool HostHeardMouseMove(const HostDouble& host);

// Shares of the six bars of the test pattern that show their colour in the window; true when
// all of them are at least 0.65 (the pattern fills the window).
bool BarsShown(HWND window, std::vector<double>* shares);
std::string SharesText(const std::vector<double>& shares);

// A PNG file of width x height whose four quarters have the given 0xRRGGBB colours (top left,
// top right, bottom left, bottom right).
bool WriteQuarteredPng(const std::wstring& path, int width, int height, const uint32_t colours[4]);
