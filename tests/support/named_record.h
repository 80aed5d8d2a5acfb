// The files in which the streaming client's test build notes what a test that runs the program
// needs to see (kestrio_test_settings.h: the timer record, the end record).
#pragma once

// Appends `line` to the file that the environment variable `variable` names, in one append-only
// write, so that the line stays whole whatever thread writes; nothing when the variable is unset.
// Uses nothing of the C runtime: it also runs while the process ends and from the crash filter.
void AppendToNamedRecord(const wchar_t* variable, const char* line);
