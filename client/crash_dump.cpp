/*
 * Installs an unhandled-exception filter that writes a mini dump of the process.
 */
#include "crash_dump.h"

#include <dbghelp.h>

#include "test_settings.h"

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception) {
  CrashReached(exception->ExceptionRecord);
  HANDLE file = CreateFileW(CRASH_DUMP_FILE_NAME, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = exception;
    info.ClientPointers = TRUE;
    // MiniDumpNormal writes every thread's stack. The exception information marks the faulting
    // thread and its exception record.
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info,
                      nullptr, nullptr);
    CloseHandle(file);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashDump(void) { SetUnhandledExceptionFilter(WriteCrashDump); }
