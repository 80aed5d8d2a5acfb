// The installer's system requirement: Windows 7 with Service Pack 1 or later, 64-bit.
#pragma once

#include <windows.h>

// True when the running system is that version or later (major first, then minor, then the
// service pack), as Windows compares them.
BOOL IsWindowsVersionOrGreater(WORD major, WORD minor, WORD servicePackMajor);
BOOL IsWindows7SP1OrGreater(void);
// 64 on an AMD64 or IA64 system (a 32-bit program under WoW64 included), 32 otherwise.
int GetSystemBits(void);
// Returns 0 when both checks pass; otherwise shows why and ends the installer through
// KillParentAndExit.
int CheckSystemRequirements(void);
