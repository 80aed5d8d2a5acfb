// Running Install.exe from outside, as a user and the setup package would: its folder beside
// the payload, the per-user data folder, its window and named controls.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "process_runner.h"
#include "screen_grab.h"
#include "scratch_tree.h"

// Generous: the first programs started in a fresh Wine prefix take seconds.
const DWORD kStartMs = 60000;

// F\Setup\Install\ holds the program and its skin; F\Setup\QuelinYun is the payload;
// F\User Data\Roaming\QuelinPCClient the per-user data folder. The recording taskkill stands
// in the system folder (PlaceInSystemFolder), where the installer's commands find it.
class InstallerFolder {
 public:
  // `program` is copied from beside the test as "Install.exe" (or `name`).
  explicit InstallerFolder(const wchar_t* program = L"Install.exe", const wchar_t* name = L"Install.exe",
                           bool withSkin = true);

  std::wstring Root() const { return m_root.Path(); }
  std::wstring InstallerDir() const { return m_root / L"Setup\\Install"; }
  std::wstring Program() const { return InstallerDir() + L"\\" + m_name; }
  std::wstring Payload() const { return m_root / L"Setup\\QuelinYun"; }
  std::wstring ConfigFile() const { return InstallerDir() + L"\\Config.ini"; }
  std::wstring AppData() const { return m_root / L"User Data\\Roaming"; }
  std::wstring DataFolder() const { return AppData() + L"\\QuelinPCClient"; }
  std::wstring CopyLog() const { return DataFolder() + L"\\install_copy.log"; }
  std::wstring TaskkillRecord() const { return m_root / L"taskkill.txt"; }
  // A copy of `source` (by default boxdemo, hanging) under `imageName`, started from `folder`.
  bool StartStandIn(const std::wstring& folder, const std::wstring& imageName, ChildProcess* process,
                    const wchar_t* source = L"boxdemo.exe",
                    const std::vector<std::wstring>& args = {L"hang"});

  LaunchSpec Launch(const std::vector<std::wstring>& args = {}) const;
  std::string TaskkillText() const { return ReadSharedFile(TaskkillRecord()); }
  // The record once `part` is in it `count` times (the double writes after it has ended the
  // processes), or as it is after `timeoutMs`.
  std::string WaitForRecord(const std::string& part, size_t count, DWORD timeoutMs) const;

 private:
  ScratchFolder m_root;
  std::wstring m_name;
};

// Wine's per-program Windows version ("vista", "win7", ...) for `programName`, for the life
// of the object.
class VersionSetting {
 public:
  VersionSetting(const std::wstring& programName, const wchar_t* version);
  ~VersionSetting();
  VersionSetting(const VersionSetting&) = delete;
  VersionSetting& operator=(const VersionSetting&) = delete;

 private:
  std::wstring m_key;
};

// --- The window, from outside.
HWND FindInstallerWindow(DWORD pid, DWORD timeoutMs);
// Any visible top-level window of the process.
HWND FindShownWindow(DWORD pid, DWORD timeoutMs);
// The name that the skin layer publishes with a control's native window, read from the
// program's memory; empty for a window without one.
std::wstring ControlNameOf(HWND control);
// The child window whose control name is `name`; null when none.
HWND FindNamedControl(HWND window, const wchar_t* name);
// The window text as the system holds it: no message to the (possibly busy) program.
std::wstring HeldText(HWND window);
bool IsShown(HWND window);
void Click(HWND button);
// Alt+F4 typed on the keyboard with the window in front; false when it could not be brought there.
bool PressAltF4(HWND window);
// Two clicks in a row, both queued before the program handles the first.
void DoubleClick(HWND button);
bool SetFieldText(HWND field, const std::wstring& text);
bool IsTopmost(HWND window);

// Records every text a control shows, in order, by polling it every few milliseconds.
class TextRecorder {
 public:
  explicit TextRecorder(HWND control);
  ~TextRecorder();
  std::vector<std::wstring> Texts();
  // Polls until `done` holds for the texts so far, or `timeoutMs` passed, or the process
  // `program` (when given) has ended without it.
  bool WaitFor(bool (*done)(const std::vector<std::wstring>&), DWORD timeoutMs, HANDLE program = nullptr);

 private:
  HWND m_control;
  std::mutex m_mutex;
  std::vector<std::wstring> m_texts;
  bool m_stop = false;
  std::thread m_thread;
};

// The percentages among "正在安装（N%）" texts, in order.
std::vector<int> Percentages(const std::vector<std::wstring>& texts);
bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text);

// A picture of the window as the screen shows it.
struct Screenshot {
  ScreenGrab grab;
  COLORREF At(int x, int y) const;  // CLR_INVALID outside the picture
  bool SaveBmp(const std::wstring& path) const { return grab.SaveBmp(path); }
};
Screenshot CaptureWindow(HWND window);
// The folder for pictures the tests leave behind for people: WINE_LOG_DIR's, or the temp folder.
std::wstring PictureFolder();
