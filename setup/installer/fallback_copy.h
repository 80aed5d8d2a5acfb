// The fallback copy: the payload copied once more by the system's xcopy, when the worker's
// copy ran through without accounting for every counted entry.
#pragma once

#include <windows.h>

#include <string>

// The per-user data folder, "%APPDATA%\QuelinPCClient\", computed once; null when APPDATA
// does not fit in 260 characters. Unset, it is "\QuelinPCClient\" on the current drive.
const wchar_t* GetAppDataDir(void);

// Where xcopy's output goes: "install_copy.log" in the data folder, by its full path, or the
// null device when there is no data folder (the launcher makes it; the installer never does).
std::wstring FallbackLogPath(void);

// CMD /c echo A| xcopy "<source>"  "<target>\" /e > "<log>": "A" answers xcopy's overwrite
// question with all, /e takes the subfolders, empty ones included.
std::wstring XcopyCommandLine(const std::wstring& source, const std::wstring& target,
                              const std::wstring& log);

// Copies g_sourcePath into g_installPath with xcopy and waits for it. 1 when xcopy succeeded,
// every payload entry is then in place and "root" was recorded in `configFile`; 0 otherwise.
int RunFallbackCopy(const std::wstring& configFile);

// The fallback thread started by the window: the copy above for the running installer, then
// the window is told the outcome (after the failure box when it failed). Returns 0.
DWORD WINAPI XcopyThreadProc(LPVOID param);
