// Test double of Plexcore.dll, the launcher's shared-data library.
//
// It exports the same 13 functions under the same plain names (from shared_data/Plexcore.def)
// and answers from a small settings file whose path the test puts in the environment
// variable PLEXCORE_DOUBLE_CONFIG. The file is UTF-8, one "key=value" a line, '#' or ';'
// starting a comment; numbers are decimal or 0x-hexadecimal:
//
//   call_log=C:\...\calls.txt  every call is appended here, one line each (none if unset)
//   counts_log=C:\...\counts.txt
//                              what the streaming client's process holds (process_counts.h)
//                              is appended here when it stores its window and as it ends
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
// Values are shared between the processes of a session, as the real library's are (see
// shared_values.h): SetKestrioWnd's handle is what later GetKestrioWnd calls return in any of
// them, SetChmsg's text is what GetChMsg copies out, and SetOstraClientWnd and
// SetLoginedStatus keep one window and one state for each slot 0 to 5 (a call for another
// slot is recorded and stores nothing). The launcher's own windows, stored through the
// launcher-side functions of launcher_side.h, take the place of the settings' halvane_wnd,
// portal_wnd and login_wnd. A value nobody has stored is the settings file's.

#include <windows.h>
#include <string.h>

#include "call_log.h"
#include "process_counts.h"
#include "double_config.h"
#include "shared_data.h"
#include "shared_values.h"

namespace {

HWND WindowFrom(uintptr_t number) { return reinterpret_cast<HWND>(number); }

int32_t NumberOf(HWND window) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(window));
}

// The stored window, or the settings file's when none was stored.
HWND StoredWindow(SharedNumber SharedValues::*field, uintptr_t configured) {
  HWND window = nullptr;
  WithSharedValues([&](SharedValues& values) {
    const SharedNumber& stored = values.*field;
    window = stored.set ? WindowFrom(static_cast<uint32_t>(stored.value)) : WindowFrom(configured);
  });
  return window;
}

void StoreNumber(SharedNumber SharedValues::*field, int32_t value) {
  WithSharedValues([&](SharedValues& values) {
    values.*field = SharedNumber{1, value};
  });
}

bool IsSlot(int slot) { return slot >= 0 && slot < PLEXCORE_SLOT_COUNT; }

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
  return StoredWindow(&SharedValues::halvaneWnd, GetDoubleConfig().halvaneWnd);
}

void __cdecl SetKestrioWnd(HWND window) {
  RecordCall("SetKestrioWnd 0x%lx", HandleNumber(window));
  RecordProcessCounts(COUNTS_WINDOW_STORED);
  StoreNumber(&SharedValues::kestrioWnd, NumberOf(window));
}

HWND __cdecl GetKestrioWnd(void) {
  RecordCall("GetKestrioWnd");
  return StoredWindow(&SharedValues::kestrioWnd, GetDoubleConfig().kestrioWnd);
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
  WithSharedValues([&](SharedValues& values) {
    memset(values.message, 0, sizeof values.message);
    if (text != nullptr) strncpy(values.message, text, sizeof values.message - 1);
  });
}

void __cdecl GetChMsg(char* buffer10240) {
  RecordCall("GetChMsg %s", BufferWord(buffer10240));
  if (buffer10240 == nullptr) return;
  WithSharedValues([&](SharedValues& values) {
    memcpy(buffer10240, values.message, sizeof values.message);
  });
}

void __cdecl SetOstraClientWnd(int slot, HWND window) {
  RecordCall("SetOstraClientWnd %d 0x%lx", slot, HandleNumber(window));
  if (!IsSlot(slot)) return;
  WithSharedValues([&](SharedValues& values) {
    values.ostraClientWnd[slot] = SharedNumber{1, NumberOf(window)};
  });
}

void __cdecl SetLoginedStatus(int slot, int status) {
  RecordCall("SetLoginedStatus %d %d", slot, status);
  if (!IsSlot(slot)) return;
  WithSharedValues([&](SharedValues& values) {
    values.loginedStatus[slot] = SharedNumber{1, status};
  });
}

HWND __cdecl GetPortalWnd(void) {
  RecordCall("GetPortalWnd");
  return StoredWindow(&SharedValues::portalWnd, GetDoubleConfig().portalWnd);
}

HWND __cdecl GetLoginOperateWnd(void) {
  RecordCall("GetLoginOperateWnd");
  return StoredWindow(&SharedValues::loginWnd, GetDoubleConfig().loginWnd);
}

// The launcher's side (launcher_side.h): exported by name beside the clients' functions.

__declspec(dllexport) void __cdecl SetHalvaneWnd(HWND window) {
  StoreNumber(&SharedValues::halvaneWnd, NumberOf(window));
}

__declspec(dllexport) void __cdecl SetPortalWnd(HWND window) {
  StoreNumber(&SharedValues::portalWnd, NumberOf(window));
}

__declspec(dllexport) void __cdecl SetLoginOperateWnd(HWND window) {
  StoreNumber(&SharedValues::loginWnd, NumberOf(window));
}

__declspec(dllexport) HWND __cdecl GetOstraClientWnd(int slot) {
  HWND window = nullptr;
  if (!IsSlot(slot)) return window;
  WithSharedValues([&](SharedValues& values) {
    window = WindowFrom(static_cast<uint32_t>(values.ostraClientWnd[slot].value));
  });
  return window;
}

__declspec(dllexport) int __cdecl GetLoginedStatus(int slot) {
  int status = 0;
  if (!IsSlot(slot)) return status;
  WithSharedValues([&](SharedValues& values) { status = values.loginedStatus[slot].value; });
  return status;
}

}  // extern "C"
