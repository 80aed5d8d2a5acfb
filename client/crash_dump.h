// The crash dump: an exception that reaches the top of any thread is written as a mini dump
// "Kestrio.dmp" into the working folder, and the process ends without the system's error report.
#pragma once

#include <windows.h>

#define CRASH_DUMP_FILE_NAME L"Kestrio.dmp"

// The unhandled-exception filter: writes the dump (an older one is overwritten; a file that
// cannot be created only loses the dump) and returns EXCEPTION_EXECUTE_HANDLER.
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception);

// Makes WriteCrashDump the process's unhandled-exception filter.
void InstallCrashDump(void);
