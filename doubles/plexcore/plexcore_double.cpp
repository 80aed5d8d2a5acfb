// Test double of Plexcore.dll, the launcher's shared-data library.
//
// It exports the same 13 functions under the same plain names (from client/Plexcore.def)
// and answers from a small settings file whose path the test puts in the environment
// variable PLEXCORE_DOUBLE_CONFIG. The file is UTF-8, one "key=value" a line, '#' or ';'
// starting a comment; numbers are decimal or 0x-hexadecimal:
//
//   call_log=C:\...\calls.txt  every call is appended here, one line each (none if unset)
//   version=1801               GetInternalVersion (default 1801)
//   full_screen=0              GetFullScreen2, and the launch record's full-screen flag
//   launch=record              GetKestrioData: "record" (default) returns the record below,
//                              "null" a null pointer, "invalid" the unreadable pointer 0x10
//   host=127.0.0.1             launch record: host text
//   access=abcdef              launch record: access string
//   control_port= video_port= audio_port= network_delay_port= cursor_push_port=
//                              launch record: the five ports
//   halvane_wnd= kestrio_wnd= portal_wnd= login_wnd=
//                              window handles returned by GetHalvaneWnd, GetKestrioWnd,
//                              GetPortalWnd and GetLoginOperateWnd (default 0)
//
// Without the variable every value is its default. The file is read once per process.
// Lines it does not understand are reported in the call log as "config-problem ...".
//
// Call log lines, one per call, arguments after the name, handles in hexadecimal:
//   GetInternalVersion            SetKestrioWnd 0x1234        GetKestrioData buffer|null
//   SetMsgLen 5                   SetChmsg "text"             GetChMsg buffer|null
//   SetOstraClientWnd 2 0x1234    SetLoginedStatus 2 3        GetPortalWnd ...
// SetChmsg's text is written between quotes with \\, \", \r and \n escaped.
//
// Values live in this process only: SetKestrioWnd's handle is what later GetKestrioWnd
// calls return, and SetChmsg's text is what GetChMsg copies out.

#include <windows.h>
#include <string.h>

#include "call_log.h"
#include "double_config.h"
#include "shared_data.h"

namespace {

SRWLOCK g_stateLock = SRWLOCK_INIT;
bool g_kestrioWndSet = false;
HWND g_kestrioWnd = nullptr;
char g_message[PLEXCORE_MESSAGE_BUFFER_SIZE];

HWND WindowFrom(uintptr_t number) { return reinterpret_cast<HWND>(number); }

const char* BufferWord(const void* buffer) { return buffer != nullptr ? "buffer" : "null"; }

// Quotes `text` for the call log, bounded by `out`.
void QuoteText(const char* text, char* out, size_t size) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 2 < size) out[n++] = c;
  };
  put('"');
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    switch (*p) {
      case '\\': put('\\'); put('\\'); break;
      case '"': put('\\'); put('"'); break;
      case '\r': put('\\'); put('r'); break;
      case '\n': put('\\'); put('n'); break;
      default: put(*p);
    }
  }
  out[n++] = '"';
  out[n] = 0;
}

}  // namespace

extern "C" {

int __cdecl GetInternalVersion(void) {
  RecordCall("GetInternalVersion");
  return GetDoubleConfig().version;
}

int __cdecl GetFullScreen2(void) {
  RecordCall("GetFullScreen2");
  return GetDoubleConfig().fullScreen;
}

HWND __cdecl GetHalvaneWnd(void) {
  RecordCall("GetHalvaneWnd");
  return WindowFrom(GetDoubleConfig().halvaneWnd);
}

void __cdecl SetKestrioWnd(HWND window) {
  RecordCall("SetKestrioWnd 0x%lx", HandleNumber(window));
  AcquireSRWLockExclusive(&g_stateLock);
  g_kestrioWnd = window;
  g_kestrioWndSet = true;
  ReleaseSRWLockExclusive(&g_stateLock);
}

HWND __cdecl GetKestrioWnd(void) {
  RecordCall("GetKestrioWnd");
  AcquireSRWLockShared(&g_stateLock);
  HWND window = g_kestrioWndSet ? g_kestrioWnd : WindowFrom(GetDoubleConfig().kestrioWnd);
  ReleaseSRWLockShared(&g_stateLock);
  return window;
}

const unsigned char* __cdecl GetKestrioData(unsigned char* scratch128) {
  RecordCall("GetKestrioData %s", BufferWord(scratch128));
  const DoubleConfig& config = GetDoubleConfig();
  switch (config.launch) {
    case LAUNCH_NULL: return nullptr;
    case LAUNCH_INVALID: return reinterpret_cast<const unsigned char*>(0x10);
    case LAUNCH_RECORD: break;
  }
  return config.record.bytes;
}

void __cdecl SetMsgLen(int length) {
  RecordCall("SetMsgLen %d", length);
}

void __cdecl SetChmsg(const char* text) {
  char quoted[1900];
  QuoteText(text, quoted, sizeof quoted);
  RecordCall("SetChmsg %s", quoted);
  AcquireSRWLockExclusive(&g_stateLock);
  memset(g_message, 0, sizeof g_message);
  if (text != nullptr) strncpy(g_message, text, sizeof g_message - 1);
  ReleaseSRWLockExclusive(&g_stateLock);
}

void __cdecl GetChMsg(char* buffer10240) {
  RecordCall("GetChMsg %s", BufferWord(buffer10240));
  if (buffer10240 == nullptr) return;
  AcquireSRWLockShared(&g_stateLock);
  memcpy(buffer10240, g_message, sizeof g_message);
  ReleaseSRWLockShared(&g_stateLock);
}

void __cdecl SetOstraClientWnd(int slot, HWND window) {
  RecordCall("SetOstraClientWnd %d 0x%lx", slot, HandleNumber(window));
}

void __cdecl SetLoginedStatus(int slot, int status) {
  RecordCall("SetLoginedStatus %d %d", slot, status);
}

HWND __cdecl GetPortalWnd(void) {
  RecordCall("GetPortalWnd");
  return WindowFrom(GetDoubleConfig().portalWnd);
}

HWND __cdecl GetLoginOperateWnd(void) {
  RecordCall("GetLoginOperateWnd");
  return WindowFrom(GetDoubleConfig().loginWnd);
}

}  // extern "C"
