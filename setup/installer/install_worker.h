// The copy worker: the install proper, on its own thread.
#pragma once

#include <windows.h>

// The install from the running installer's folder: 1 success, 0 failure.
int RunInstall(void);
// The install for an installer that lives in `installerFolder` (ending in a backslash): the
// payload and "Config.ini" are found beside that folder. Copies the payload into
// g_installPath + "\QuelinYun" and, when every counted entry was copied, records the target
// as "root". 1 when the copy ran through (complete or not), 0 on a failure, which it has
// reported unless the window asked it to stop.
int RunInstallFrom(const wchar_t* installerFolder);

// The worker thread. `param` is the process of the command that ends the launcher (or null):
// the copy starts once it has ended, as the launcher may hold files of an earlier install.
// On success it marks the copy as run through, waits 2 s, sets g_installDoneEvent and ends;
// on failure it says so and asks the window to end the installer. Returns 0.
DWORD WINAPI InstallThreadProc(LPVOID param);
