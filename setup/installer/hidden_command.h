// Runs a command line with no window, the whole line as wide text (no narrow code page on
// the way), and hands back the process to wait for.
#pragma once

#include <windows.h>

#include <string>

// The process handle (the caller closes it), or null when it could not be started.
HANDLE StartHiddenCommand(const std::wstring& commandLine);

// The same, with the process and every process it starts in `job` from their first
// instruction on, so that ending the job ends them all.
HANDLE StartHiddenCommandInJob(const std::wstring& commandLine, HANDLE job);
