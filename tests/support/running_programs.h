// The processes of the Wine prefix, for tests that check a run left nothing behind.
#pragma once

#include <map>
#include <string>

// How many processes run each program, by file name in lower case ("kestrio.exe").
std::map<std::wstring, int> RunningPrograms();
