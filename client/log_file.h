// The streaming client's log: one file per program start in the per-user data folder,
// one time-stamped line per message, appended under one lock by every thread.
#pragma once

#include <windows.h>
#include <stdio.h>  // __MINGW_PRINTF_FORMAT

// Full path of this start's log file; empty until InitLogFile has succeeded, and then
// lines reach only the debugger output.
extern wchar_t g_logFilePath[MAX_PATH];

// Serialises every append to the log file and every change of g_logFilePath. Statically
// initialised, so the log is usable from the first instruction of the program, whether
// or not InitLogFile ran or succeeded. It is the innermost lock of the client.
extern SRWLOCK g_logLock;

// Where the log takes the local time and the roaming application-data folder from.
// Tests replace these to fix the clock and to place the folder; the program never does.
struct LogFileSeams {
  void(WINAPI* getLocalTime)(SYSTEMTIME* time);
  // Fills `folder` (MAX_PATH wide characters) and returns TRUE, or returns FALSE.
  BOOL (*getAppDataFolder)(wchar_t* folder);
};
extern LogFileSeams g_logFileSeams;

// Longest log line in bytes, time stamp, point, message and final newline included.
enum { LOG_LINE_MAX_CHARS = 1023 };

// Names this start's log file "<roaming app data>\QuelinPcClient\DKestrio.<start time>.log".
// The folder "QuelinPcClient" is not created here: without it lines are lost from the file.
// Returns 1, or 0 (path left empty) when the folder is unknown, the path would not fit in
// MAX_PATH, or memory is short.
int InitLogFile(void);

// Newly allocated, zeroed 128-byte texts (free with free()), or null without memory:
// the start time "year-month-day-hour.minute" and the line time
// "year-month-day-hour.minute.second.millisecond", numbers without leading zeros.
char* FormatFileTimestamp(void);
char* FormatLogTimestamp(void);

// Appends "<line time>.<text>" to the log file. `text` is plain text, never a format.
// A line longer than LOG_LINE_MAX_CHARS is cut there, keeping the text's final newline.
void WriteLogFile(const char* text);

// The log operation of the whole program: printf-style, to the debugger output and the file.
void OnLogMessage(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
