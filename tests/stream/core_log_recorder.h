// Keeps the log texts the core gives its listener's log slot, formatted, in order. The
// receive and decoder threads log concurrently, so every access is locked.
#pragma once

#include <string>
#include <vector>

// Clears what was kept and points the listener's log slot at the recorder.
void RecordCoreLog();
std::vector<std::string> CoreLogTexts();
int CountCoreLog(const std::string& text);
void ClearCoreLog();
