// Process-wide state of the installer, shared by the window (UI thread), the copy worker and
// the fallback copy. No lock guards it: each counter is one aligned 32-bit value with a single
// writer, and every path is complete before the thread that reads it is started. Everything
// here is plain data, so nothing is destroyed at exit while a thread may still run.
#pragma once

#include <windows.h>

enum { INSTALL_PATH_CHARS = MAX_PATH };

// Before the copy the folder the user chose (one trailing backslash removed); from the copy
// on, RunInstall has appended "\QuelinYun" and it names the target.
extern wchar_t g_installPath[INSTALL_PATH_CHARS];
// The value recorded as "root": the chosen folder followed by "\QuelinYun".
extern wchar_t g_rootPath[INSTALL_PATH_CHARS];
// The payload folder, set by RunInstall.
extern wchar_t g_sourcePath[INSTALL_PATH_CHARS];

// Entries copied so far (folders made or found, files copied), and the payload's files and
// folders as counted. Never reset: a process performs one install.
extern volatile LONG copys;
extern volatile LONG files;
extern volatile LONG folders;

// 0 once the worker has failed; the window then stops updating.
extern volatile LONG g_installOk;
// 1 once the worker's copy has run through (RunInstall returned 1); whether it is complete
// is for the counters to say.
extern volatile LONG g_installCopied;
// Set by the worker after a successful install (auto-reset).
extern HANDLE g_installDoneEvent;
// Set when the window closes: the worker and the fallback stop between two files (manual-reset).
extern HANDLE g_installStopEvent;
extern HWND g_hMainWnd;

// The per-user data folder with a trailing backslash (GetAppDataDir's cache).
extern wchar_t g_appDataDir[INSTALL_PATH_CHARS];

// What the threads tell the window; the window alone ends the process, once they have ended.
enum {
  WM_INSTALL_FAILED = WM_APP + 1,  // the worker failed and has shown why
  WM_FALLBACK_DONE = WM_APP + 2,   // wParam 1: the fallback copy put the payload in place
};

// True once the window has asked the threads to stop.
bool InstallStopRequested(void);
// Sleeps `ms`, or less when a stop is asked for; true when it was asked for.
bool PauseUnlessStopped(DWORD ms);
