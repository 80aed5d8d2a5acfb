/*
 * Sets up and drives Install.exe from outside for the tests. InstallerFolder builds a scratch tree
 * with the program, its skin, the payload and data folders, and its Launch points APPDATA and the
 * taskkill record into that tree. VersionSetting writes Wine's per-program Windows version for the
 * life of the object. The window helpers find the installer's window, name its controls by reading
 * strings out of the installer's memory, and feed it clicks, keys and text. TextRecorder polls a
 * control's text on its own thread, and the screenshot helpers read pixels and choose where
 * pictures go.
 */
#include "installer_driver.h"

#include <chrono>

#include "sibling_program.h"
#include "top_level_windows.h"

// --- InstallerFolder

InstallerFolder::InstallerFolder(const wchar_t* program, const wchar_t* name, bool withSkin)
    : m_name(name) {
  MakeFolders(InstallerDir());
  MakeFolders(Payload());
  MakeFolders(DataFolder());
  // The program is copied under m_name, so one binary can run under another image name, which is
  // the name VersionSetting keys on.
  CopyFileW(ProgramBesideSelf(program).c_str(), Program().c_str(), FALSE);
  if (withSkin) {
    MakeFolders(InstallerDir() + L"\\skin");
    for (const wchar_t* file : {L"res.xml", L"DlgMain.xml"}) {
      CopyFileW(ProgramBesideSelf(std::wstring(L"skin\\") + file).c_str(),
                (InstallerDir() + L"\\skin\\" + file).c_str(), FALSE);
    }
  }
}

bool InstallerFolder::StartStandIn(const std::wstring& folder, const std::wstring& imageName,
                                   ChildProcess* process, const wchar_t* source,
                                   const std::vector<std::wstring>& args) {
  MakeFolders(folder);
  std::wstring program = folder + L"\\" + imageName;
  // A failed copy returns false before anything is started; the start error text is dropped.
  if (!CopyFileW(ProgramBesideSelf(source).c_str(), program.c_str(), FALSE)) return false;
  LaunchSpec launch;
  launch.program = program;
  launch.args = args;
  launch.workingDir = folder;
  std::string error;
  return process->Start(launch, &error);
}

std::string InstallerFolder::WaitForRecord(const std::string& part, size_t count, DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  for (;;) {
    std::string text = TaskkillText();
    size_t found = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    // The deadline is checked only after a read, so at least one read is returned, and unsigned
    // tick subtraction survives the counter's wraparound.
    if (found >= count || GetTickCount() - start >= timeoutMs) return text;
    Sleep(50);
  }
}

LaunchSpec InstallerFolder::Launch(const std::vector<std::wstring>& args) const {
  LaunchSpec launch;
  launch.program = Program();
  launch.args = args;
  launch.workingDir = InstallerDir();
  launch.env = {{L"APPDATA", AppData()}, {L"TASKKILL_DOUBLE_RECORD", TaskkillRecord()}};
  return launch;
}

// --- VersionSetting

VersionSetting::VersionSetting(const std::wstring& programName, const wchar_t* version)
    : m_key(L"Software\\Wine\\AppDefaults\\" + programName) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    // The byte length includes the terminating null: "vista" is 6 wide characters, so 12 bytes.
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
}

VersionSetting::~VersionSetting() { RegDeleteKeyW(HKEY_CURRENT_USER, m_key.c_str()); }

// --- The window

namespace {

struct ControlSearch {
  const wchar_t* name;
  HWND found;
};

BOOL CALLBACK FindByName(HWND child, LPARAM param) {
  ControlSearch* search = reinterpret_cast<ControlSearch*>(param);
  if (ControlNameOf(child) != search->name) return TRUE;
  search->found = child;
  // Returning FALSE stops EnumChildWindows, which walks all descendants, so the first match in
  // enumeration order is the one returned.
  return FALSE;
}

}  // namespace

HWND FindInstallerWindow(DWORD pid, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  do {
    std::vector<HWND> found =
        TopLevelWindows(pid, [](HWND window) { return HasClassName(window, L"Norvex安装向导"); });
    // Found once its message loop runs: the start-up has placed and shown it by then.
    DWORD_PTR ignored = 0;
    // A visible window that answers WM_NULL within 10 s has a running message loop;
    // SMTO_ABORTIFHUNG gives up at once on a window the system marks as hung.
    if (!found.empty() && IsWindowVisible(found.front()) &&
        SendMessageTimeoutW(found.front(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored)) {
      return found.front();
    }
    Sleep(50);
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

HWND FindShownWindow(DWORD pid, DWORD timeoutMs) {
  return WaitForTopLevelWindow(pid, [](HWND window) { return IsWindowVisible(window) != FALSE; },
                               timeoutMs);
}

std::wstring ControlNameOf(HWND control) {
  // GWLP_USERDATA holds an address inside the installer's process, so it is only read with
  // ReadProcessMemory, never dereferenced here.
  const wchar_t* at = reinterpret_cast<const wchar_t*>(GetWindowLongPtrW(control, GWLP_USERDATA));
  DWORD pid = 0;
  if (at == nullptr || GetWindowThreadProcessId(control, &pid) == 0) return std::wstring();
  HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return std::wstring();
  // One character at a time: the name may end just before memory that cannot be read.
  std::wstring name;
  // The read stops at a null, a failed read or 256 characters, whichever comes first.
  for (wchar_t c = 0; name.size() < 256; ++at) {
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, at, &c, sizeof c, &got) || got != sizeof c || c == L'\0') break;
    name.push_back(c);
  }
  CloseHandle(process);
  return name;
}

HWND FindNamedControl(HWND window, const wchar_t* name) {
  ControlSearch search = {name, nullptr};
  EnumChildWindows(window, FindByName, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring HeldText(HWND window) {
  wchar_t text[512] = {0};
  // Unlike GetWindowText, this sends no WM_GETTEXT; at most 511 characters fit beside the null,
  // and a length of zero or less gives an empty string.
  int length = InternalGetWindowText(window, text, 512);
  return std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0);
}

bool IsShown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

bool IsTopmost(HWND window) { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

bool PressAltF4(HWND window) {
  // Keys go to the foreground window's thread, as the user's would.
  SetForegroundWindow(window);
  DWORD start = GetTickCount();
  // Polled every 20 ms for up to 5 s, since SetForegroundWindow takes effect asynchronously.
  while (GetForegroundWindow() != window) {
    if (GetTickCount() - start > 5000) return false;
    Sleep(20);
  }
  INPUT keys[4] = {};
  // Alt down, F4 down, F4 up, Alt up; the first two entries keep dwFlags 0, meaning key down.
  const WORD order[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = order[i];
    keys[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
  }
  return SendInput(4, keys, sizeof(INPUT)) == 4;
}

void DoubleClick(HWND button) {
  RECT client;
  GetClientRect(button, &client);
  // The centre of the client area: an 80 by 24 button gets (40, 12).
  LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(button, WM_LBUTTONUP, 0, at);
  PostMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(button, WM_LBUTTONUP, 0, at);
}

bool SetFieldText(HWND field, const std::wstring& text) {
  DWORD_PTR result = 0;
  // WM_SETTEXT is sent, not posted, because the text buffer must stay valid until the program has
  // handled it; false on timeout or a hung window.
  return SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             5000, &result) != 0;
}

// --- TextRecorder

TextRecorder::TextRecorder(HWND control) : m_control(control) {
  // The thread reads every 5 ms, skips empty texts and repeats of the last one, so m_texts lists
  // only the changes.
  m_thread = std::thread([this] {
    for (;;) {
      std::wstring text = HeldText(m_control);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The stop flag is checked under the lock after each read, so the destructor's flag ends
        // the loop within one round.
        if (m_stop) return;
        if (!text.empty() && (m_texts.empty() || m_texts.back() != text)) m_texts.push_back(text);
      }
      Sleep(5);
    }
  });
}

TextRecorder::~TextRecorder() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  // Joined before members go away, because the thread uses this.
  m_thread.join();
}

std::vector<std::wstring> TextRecorder::Texts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts;
}

bool TextRecorder::WaitFor(bool (*done)(const std::vector<std::wstring>&), DWORD timeoutMs, HANDLE program) {
  DWORD start = GetTickCount();
  for (;;) {
    // The condition is tested before the deadline, so one that holds just at the deadline still
    // succeeds.
    if (done(Texts())) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    if (program != nullptr && WaitForSingleObject(program, 0) == WAIT_OBJECT_0) {
      // After the program has ended, the recorder gets 100 ms to catch the final texts, then the
      // condition is decided once.
      Sleep(100);  // the last texts
      return done(Texts());
    }
    Sleep(20);
  }
}

std::vector<int> Percentages(const std::vector<std::wstring>& texts) {
  std::vector<int> percents;
  for (const std::wstring& text : texts) {
    int percent = 0;
    // The literal parts must match exactly: "正在安装（42%）" yields 42, and %% matches the percent
    // sign.
    if (swscanf(text.c_str(), L"正在安装（%d%%）", &percent) == 1) percents.push_back(percent);
  }
  return percents;
}

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& text) {
  for (const std::wstring& seen : texts) {
    if (seen == text) return true;
  }
  return false;
}

// --- Screenshot

COLORREF Screenshot::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= grab.width || y >= grab.height) return CLR_INVALID;
  uint32_t p = grab.At(x, y);
  // Bits 16 to 23 are taken as red: 0x00FF8000 becomes RGB(255, 128, 0).
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

Screenshot CaptureWindow(HWND window) {
  Screenshot shot;
  RECT frame;
  if (GetWindowRect(window, &frame)) shot.grab = GrabScreen(frame);
  return shot;
}

std::wstring PictureFolder() {
  wchar_t unixPath[MAX_PATH] = {0};
  DWORD length = GetEnvironmentVariableW(L"WINE_LOG_DIR", unixPath, MAX_PATH);
  // A return of MAX_PATH or more means the buffer was too small; a Unix path is mapped onto drive
  // Z:, so /tmp/logs becomes Z:\tmp\logs.
  if (length > 0 && length < MAX_PATH && unixPath[0] == L'/') {
    std::wstring path = L"Z:" + std::wstring(unixPath);
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    MakeFolders(path);
    return path;
  }
  wchar_t temp[MAX_PATH] = {0};
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = temp;
  // The trailing backslash is dropped so that callers append "\\name" as they do to the other
  // path.
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}
