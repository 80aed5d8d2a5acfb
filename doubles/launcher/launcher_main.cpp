// launcher.exe: a test double of the launcher. It plays the launcher's part towards the
// client under test (the streaming client or the remote-desktop client): it owns the windows
// the client reports to and stores them in the shared-data double, finds the streaming
// client's window there and sends it commands from a script, answers the client's message
// boxes, and writes down everything it sees.
//
// Command line:
//
//   launcher.exe --record FILE --plexcore-config FILE [--plexcore-template FILE]
//                [--script FILE] [--timeout MS] [--cwd DIR] [--env NAME=VALUE]...
//                [--command-tail TEXT] -- client.exe [client arguments...]
//
//   --record             the record (UTF-8, created anew), described below
//   --plexcore-config    the shared-data double's settings file to write, a copy of the
//                        template. The client gets PLEXCORE_DOUBLE_CONFIG pointing at it, and
//                        the launcher loads the double beside the client program with the
//                        same settings, so both share the session's values
//   --plexcore-template  settings to copy (version, full_screen, launch record, call_log,
//                        ...; see doubles/plexcore/plexcore_double.cpp)
//   --script             commands and box answers (below); without it nothing is sent
//   --timeout            the whole session ends this many ms after the launcher started
//                        (default 60000): the client is killed and "timeout" recorded
//   --cwd, --env         the client's working folder and extra environment variables
//   --command-tail       text put at the very end of the client's command line as it
//                        stands, unquoted (for instance a blank)
//
// The launcher's own window, its portal window and its login window are stored in the
// shared-data double (what GetHalvaneWnd, GetPortalWnd and GetLoginOperateWnd answer, over
// any value of the settings). Without "Plexcore.dll" beside the client program the session
// runs without the library: nothing is stored and no command finds a window.
//
// Script, one item a line; blank lines and text from a word starting with '#' are ignored:
//
//   answers=IDOK,IDNO     answers to the client's message boxes in the order they appear
//                         (IDOK, IDCANCEL, IDYES, IDNO, ..., NONE leaves a box open); past
//                         the list: IDOK, else the box's only button
//   [on=notify:CODE[:VALUE]] [after=MS] command=CODE [value=V]
//                         one step. Steps run in order, each once the previous one was
//                         sent. on= waits for a WM_CLIENT_NOTIFY with that code (and value)
//                         that no earlier step has waited for, whether it came before or
//                         after the previous step. after= waits MS more, counted from the
//                         previous step (or the start) or from the notice, whichever is
//                         later. Then WM_CLIENT_COMMAND is posted with wParam CODE and
//                         lParam V (default 0) to the window that the shared-data double's
//                         GetKestrioWnd answers; while it answers none (or a window that
//                         is gone) the step waits. Numbers are decimal or 0x-hexadecimal.
//
//   Example:  on=notify:0x1003:0 command=2
//             after=3000 command=0x1003
//
// Record lines, each ending with " t=MS", the ms since the launcher started:
//
//   launcher wnd=0x... portal=0x... login=0x...
//                                         the windows the client reports to
//   plexcore loaded|none                  whether the shared-data double was found
//   client pid=N                          the client has started
//   notify code=0x1003 value=0            a WM_CLIENT_NOTIFY arrived (value as signed)
//   portal message=0x401 wparam=1 lparam=0
//   login message=0x403 wparam=0 lparam=0 a message arrived at the portal or login window
//                                         (message in hexadecimal, the values as signed)
//   command code=0x2 value=0 line=N       a script step (script line N) was posted
//   box caption="..." text="..." owner=null|0x... thread=0x... answered=IDOK [wanted=IDYES]
//                                         a message box of the client (or of a program it
//                                         started), and the thread that shows it; \, ", CR and
//                                         LF escaped in the texts
//   exit code=N                           the client ended with code N
//   stack thread=0x... reached-client=1 frames="ntdll.dll!...,USER32.dll!GetMessageW,Kestrio.exe!"
//                                         the time was up: where one thread of the client stood,
//                                         its frames from the innermost out to the first in the
//                                         client's own image (reached-client=0: not reached)
//   timeout steps-left=N client-threads=M window-thread=0x...
//                                         the time was up; the client, which still had M
//                                         threads (-1: not listed), was killed; the thread of the
//                                         window it had stored (0x0: none)
//   error ...                             the session could not be set up
//
// Exit code: the client's, or 124 after a timeout, 125 for a bad command line, record
// file or script, 126 when the launcher's windows, the shared-data config or library
// cannot be made or used, 127 when the client does not start.

#include <windows.h>
#include <shellapi.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "client_session.h"
#include "command_script.h"
#include "desktop_windows.h"
#include "file_text.h"
#include "launcher_clock.h"
#include "launcher_exit_codes.h"
#include "launcher_library.h"
#include "launcher_options.h"
#include "notice_window.h"
#include "plexcore_config.h"
#include "record_file.h"
#include "script_runner.h"
#include "text_utf8.h"

namespace {

// Problems before the record exists can only go to standard error.
void ReportToStderr(const std::string& text) {
  std::string line = "launcher: " + text + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

int Fail(RecordFile* record, const std::string& text, int exitCode) {
  if (record != nullptr) record->Line("error " + text);
  ReportToStderr(text);
  return exitCode;
}

bool LoadScript(const std::wstring& path, CommandScript* script, std::string* error) {
  if (path.empty()) return true;
  std::string text;
  if (!ReadFileText(path, &text)) {
    *error = "cannot read the script " + ToUtf8(path);
    return false;
  }
  return ParseCommandScript(text, script, error);
}

std::string Hex(const void* handle) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

std::string DesktopMessageLine(const std::string& window, UINT message, WPARAM wParam,
                               LPARAM lParam) {
  char line[128];
  snprintf(line, sizeof line, "%s message=0x%x wparam=%ld lparam=%ld", window.c_str(), message,
           static_cast<long>(wParam), static_cast<long>(lParam));
  return line;
}

std::string NoticeLine(WPARAM code, LPARAM value) {
  char line[96];
  snprintf(line, sizeof line, "notify code=0x%lx value=%ld", static_cast<unsigned long>(code),
           static_cast<long>(value));
  return line;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  StartLauncherClock();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  LauncherOptions options;
  std::string error = "cannot read the command line";
  if (argv == nullptr || !ParseLauncherOptions(argc, argv, &options, &error)) {
    return Fail(nullptr, error, LAUNCHER_EXIT_BAD_USAGE);
  }
  LocalFree(argv);

  RecordFile record;
  if (!record.Open(options.recordPath)) {
    return Fail(nullptr, "cannot write the record " + ToUtf8(options.recordPath),
                LAUNCHER_EXIT_BAD_USAGE);
  }
  CommandScript script;
  if (!LoadScript(options.scriptPath, &script, &error)) {
    return Fail(&record, error, LAUNCHER_EXIT_BAD_USAGE);
  }

  ScriptRunner runner(script.steps);
  NoticeHandler onNotice = [&](WPARAM code, LPARAM value) {
    record.Line(NoticeLine(code, value));
    runner.NoticeArrived(code, value, MsSinceStart());
  };
  HWND window = CreateNoticeWindow(instance, &onNotice);
  DesktopMessageHandler onDesktopMessage = [&](const std::string& name, UINT message,
                                               WPARAM wParam, LPARAM lParam) {
    record.Line(DesktopMessageLine(name, message, wParam, lParam));
  };
  DesktopWindows desktop;
  if (window == nullptr || !CreateDesktopWindows(instance, &onDesktopMessage, &desktop)) {
    return Fail(&record, "cannot create the launcher's windows", LAUNCHER_EXIT_SETUP_FAILED);
  }
  record.Line("launcher wnd=" + Hex(window) + " portal=" + Hex(desktop.portal) +
              " login=" + Hex(desktop.login));

  if (!WritePlexcoreConfig(options.plexcoreTemplatePath, options.plexcoreConfigPath, &error)) {
    return Fail(&record, error, LAUNCHER_EXIT_SETUP_FAILED);
  }
  LauncherLibrary library;
  if (!LoadLauncherLibrary(options.clientProgram, options.plexcoreConfigPath, &library, &error)) {
    return Fail(&record, error, LAUNCHER_EXIT_SETUP_FAILED);
  }
  if (library.module != nullptr) {
    library.setHalvaneWnd(window);
    library.setPortalWnd(desktop.portal);
    library.setLoginOperateWnd(desktop.login);
  }
  record.Line(library.module != nullptr ? "plexcore loaded" : "plexcore none");
  return RunClientSession(options, script, library, &record, &runner);
}
