// Finding a program's windows from outside: the top-level windows of one process that a test
// recognises by its own test (class, title, visibility).
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

typedef std::function<bool(HWND)> WindowTest;

// The top-level windows of process `pid` (of every process for 0) that pass `test`, in z-order.
std::vector<HWND> TopLevelWindows(DWORD pid, const WindowTest& test);
// The first of them, looking every 50 ms for up to `timeoutMs`; nullptr when none came.
HWND WaitForTopLevelWindow(DWORD pid, const WindowTest& test, DWORD timeoutMs);
bool HasClassName(HWND window, const wchar_t* className);
