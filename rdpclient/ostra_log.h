// The client's log: "Norvex_<year><month>.log" beside the program, one line
// "[<local time>] <text>" ending in CR LF per call, so each calendar month has its own file.
#pragma once

#include <windows.h>

// Stands in for GetLocalTime; tests set it to cross a month.
extern void(WINAPI* g_logLocalTime)(SYSTEMTIME* time);

enum { LOG_LINE_SIZE = 2048 };  // a line with its NUL; a longer text is cut to fit

// Appends one line; when the file cannot be opened the line is dropped without a report.
void WriteLog(const char* text);
