// Finding the client's window that the launcher's commands go to.
#pragma once

#include <windows.h>

#include <string>

// The first top-level window of class `className` that belongs to process `pid`, shown or
// not; null when there is none (yet).
HWND FindClientWindow(DWORD pid, const std::wstring& className);
