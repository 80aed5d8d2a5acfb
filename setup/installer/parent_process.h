// Finding and ending the process that started the installer: the setup package, which must
// not go on once the installer has refused the system.
#pragma once

#include <windows.h>

// The id of the process that created `pid`, or (DWORD)-1 when it cannot be found out.
DWORD GetParentProcessId(DWORD pid);
// TerminateProcess with exit code 0; false when the process cannot be opened or ended.
BOOL KillProcessById(DWORD pid);
// True when `parentPid` is a running process whose image name is the setup package's
// ("QuelinNorvex_setup*", any case) and that was created no later than `childCreated`: a
// parent that ended lets its id be reused by an unrelated, younger process.
bool IsSetupPackageParent(DWORD parentPid, const FILETIME& childCreated);
// Ends the parent when it is the setup package (anything else that started the installer, a
// command window or the shell, is left alone), then exit(1).
[[noreturn]] void KillParentAndExit(void);
