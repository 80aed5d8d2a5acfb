// The installer traces to the debugger output only.
#pragma once

// Formatted into 256 bytes, as every trace of the installer.
void InstallTrace(const char* format, ...);
void InstallTraceW(const wchar_t* format, ...);
