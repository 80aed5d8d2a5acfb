#include "channel_fixture.h"

#include <tlhelp32.h>
#include <string.h>

#include "channels/arrow_push_channel.h"
#include "channels/network_delay_channel.h"
#include "channels/side_channel.h"
#include "client_window.h"
#include "connection.h"
#include "channels/pushed_cursor.h"
#include "log_file.h"
#include "test_folder.h"

namespace {

// callLog's initialiser uses folder, which works only because folder is declared first; the
// constructor then writes the config and publishes its path through the environment.
struct SharedDataSettings {
  TestFolder folder;
  std::wstring callLog = JoinPath(folder.Path(), L"calls.txt");
  SharedDataSettings() {
    std::wstring config = JoinPath(folder.Path(), L"plexcore.ini");
    WriteWholeFile(config, "call_log=" + Narrow(callLog) + "\n");
    SetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", config.c_str());
  }
};

// Built once, on the first call, and kept until the process exits, so the folder and its call log
// outlive every test.
SharedDataSettings& Settings() {
  static SharedDataSettings settings;
  return settings;
}

const wchar_t kCursorWindowClass[] = L"KestrioTestCursorWindow";
const UINT kSyncMessage = WM_APP + 0x40;

LRESULT CALLBACK CursorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      SetPushedCursor();
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PUSHED_CURSOR_RETIRED:
      RetirePushedCursor(reinterpret_cast<HCURSOR>(wParam));
      return 0;
    // wParam is an event handle. Posted messages are handled in order, so setting it tells Sync
    // that everything posted before has been handled.
    case kSyncMessage:
      SetEvent(reinterpret_cast<HANDLE>(wParam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    // Ends Run's GetMessage loop and so the thread that the destructor waits on.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

std::wstring SharedDataCallLog() { return Settings().callLog; }

// Splits from byte `from` on, which should be a line start. A final piece without '\n' is kept,
// and a trailing '\n' adds no empty line. For "a\nb\n" from 0 this gives "a","b" with *end = 4; a
// `from` at or past the end gives none.
std::vector<std::string> SharedDataCallsSince(size_t from, size_t* end) {
  std::string log = ReadWholeFile(SharedDataCallLog());
  if (end != nullptr) *end = log.size();
  std::vector<std::string> lines;
  for (size_t start = from; start < log.size();) {
    size_t stop = log.find('\n', start);
    if (stop == std::string::npos) stop = log.size();
    lines.push_back(log.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

// --- CursorWindow

CursorWindow::CursorWindow() {
  // The constructor blocks until Run has tried to create the window, so window_ is settled,
  // possibly null, before g_mainWnd takes it.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A member, so the pointer handed to the thread stays valid for the thread's whole life.
  start_ = {this, ready};
  thread_ = CreateThread(nullptr, 0, &CursorWindow::ThreadProc, &start_, 0, &threadId_);
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
  g_mainWnd = window_;
}

CursorWindow::~CursorWindow() {
  g_mainWnd = nullptr;
  // WM_CLOSE leads to DestroyWindow, WM_DESTROY and the quit message. If creation failed, Run has
  // already returned, so the wait still ends.
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
}

DWORD WINAPI CursorWindow::ThreadProc(LPVOID start) {
  Start* s = static_cast<Start*>(start);
  s->self->Run(s->ready);
  return 0;
}

void CursorWindow::Run(HANDLE ready) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CursorWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  windowClass.lpszClassName = kCursorWindowClass;
  RegisterClassW(&windowClass);  // fails harmlessly when an earlier window registered it
  window_ = CreateWindowExW(0, kCursorWindowClass, L"cursor window", WS_POPUP | WS_VISIBLE, 0, 0,
                            64, 64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Signalled before the null check so the constructor never waits forever when creation fails.
  SetEvent(ready);
  if (window_ == nullptr) return;
  MSG message;
  // GetMessageW returns -1 on error, so "> 0" stops on an error as well as on WM_QUIT.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void CursorWindow::Sync() const {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PostMessageW(window_, kSyncMessage, reinterpret_cast<WPARAM>(done), 0);
  // Returns after 10 s even when the event was never set; nothing reports which happened.
  WaitForSingleObject(done, 10000);
  CloseHandle(done);
}

// --- ChannelTest

void ChannelTest::SetUp() {
  ASSERT_FALSE(SharedDataCallLog().empty());
  ASSERT_NO_FATAL_FAILURE(LogFileTest::SetUp());
  ASSERT_EQ(InitLogFile(), 1);
  // Connects to a silent port give up after this instead of 10 s.
  SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", "1500");
  g_launcherWnd = launcher_.Window();
  strcpy(g_serverAddress, "127.0.0.1");
}

void ChannelTest::TearDown() {
  // The channel threads are stopped first, so none of them still uses a host when it is dropped.
  StopSideChannels();
  // What a test drove by hand rather than through the threads.
  DropSideChannelHost(&g_networkDelayChannel);
  DropSideChannelHost(&g_arrowPushChannel);
  g_networkDelayConnected = 0;
  g_arrowPushConnected = 0;
  g_launcherWnd = nullptr;
  SetEnvironmentVariableA("KESTRIO_TEST_ENET_WAIT_MS", nullptr);
  LogFileTest::TearDown();
}

void ChannelTest::StartHost(const std::vector<std::wstring>& args) {
  std::string error;
  ASSERT_TRUE(host_.Start(args, &error)) << error;
  g_networkDelayPort = host_.DelayPort();
  g_arrowPushPort = host_.CursorPort();
}

std::vector<long> ChannelTest::NoticeValues(WPARAM code) const {
  std::vector<long> values;
  for (const ReceivedNotice& notice : launcher_.Notices()) {
    if (notice.code == code) values.push_back(static_cast<long>(notice.value));
  }
  return values;
}

bool ChannelTest::WaitForNotices(WPARAM code, size_t count, DWORD timeoutMs) const {
  return WaitUntil([&] { return NoticeValues(code).size() >= count; }, timeoutMs);
}

size_t ChannelTest::SideConnects(const char* channel) const {
  size_t count = 0;
  for (const std::string& line : host_.Lines("side-connect")) {
    // The blanks on both sides keep one channel name from matching a longer one; the bool adds 0
    // or 1.
    count += line.find(std::string(" channel=") + channel + " ") != std::string::npos;
  }
  return count;
}

// --- Counting

long GdiObjectsInUse() {
  DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  // Zero is taken as the stubbed call, and the count falls back to filling the table.
  if (counted != 0) return static_cast<long>(counted);
  std::vector<HBRUSH> made;
  // Brushes are made until one is refused; the free slots are the table's size minus those made.
  // With 65000 brushes made, 536 objects are in use.
  for (;;) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    if (brush == nullptr) break;
    made.push_back(brush);
  }
  for (HBRUSH brush : made) DeleteObject(brush);
  // Wine's table has room for this many objects of a process.
  const long kWineGdiTable = 65536;
  return kWineGdiTable - static_cast<long>(made.size());
}

int ThreadsOfThisProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int count = 0;
  DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

size_t HeapBytesInUse() {
  HANDLE heaps[256];
  // The result is the total heap count, which may exceed the array; only the first 256 heaps are
  // walked.
  DWORD count = GetProcessHeaps(256, heaps);
  if (count > 256) count = 256;
  size_t total = 0;
  for (DWORD i = 0; i < count; ++i) {
    // The lock keeps other threads from changing the heap mid-walk; a heap that cannot be locked
    // is skipped.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    // A null lpData starts HeapWalk at the heap's first entry.
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

bool CursorAlive(HCURSOR cursor) {
  ICONINFO info;
  // GetIconInfo hands back bitmap copies that the caller owns; deleting them keeps each check from
  // adding two GDI objects.
  if (!GetIconInfo(cursor, &info)) return false;
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  return true;
}

std::string RecordedBytes(const std::string& recordLine) {
  size_t at = recordLine.find(" bytes=");
  if (at == std::string::npos) return std::string();
  // Skips the seven characters of " bytes=". "op bytes=0a0b x" gives "0a0b"; with no later blank
  // the rest of the line is taken.
  at += 7;
  return recordLine.substr(at, recordLine.find(' ', at) - at);
}

// Drops every blank, so "06 02 00" becomes "060200".
std::string Squeezed(const std::string& hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  return digits;
}
