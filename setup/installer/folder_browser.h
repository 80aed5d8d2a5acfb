// The folder dialog of the browse button.
#pragma once

#include <windows.h>

// Opens the dialog at the folder in `path` (260 characters) and writes the chosen folder
// there; false when the user cancelled or no file-system folder was chosen.
BOOL BrowseForFolder(HWND owner, wchar_t* path);
int CALLBACK BrowseCallbackProc(HWND dialog, UINT message, LPARAM lParam, LPARAM data);
