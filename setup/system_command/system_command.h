// Runs the setup tools' command lines ("cmd /c ..."), hidden, the whole line as wide text. The
// tools are run from a download or extraction folder, where anything may lie beside them: the
// command interpreter is the system's, started by its full path, and its current folder is the
// system folder, so that the programs the line names (taskkill, xcopy) are the system's too.
// The command line itself goes to it as it stands.
#pragma once

#include <windows.h>

#include <string>

// The process handle (the caller closes it), or null when it could not be started.
HANDLE StartSystemCommand(const std::wstring& commandLine);

// The same, with the process and every process it starts in `job` from their first
// instruction on, so that ending the job ends them all.
HANDLE StartSystemCommandInJob(const std::wstring& commandLine, HANDLE job);

// Starts the command and does not wait for it. False when it could not be started.
bool RunSystemCommand(const std::wstring& commandLine);
