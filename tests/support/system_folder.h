// The stand-ins for the system's own programs: the setup tools start them from the system
// folder only, so that is where a test's stand-in must be.
#pragma once

#include <string>

// Copies `program`, which stands beside the test program, into the system folder of the Wine
// prefix the test runs in (the run's own, made and removed by the run scripts) under the same
// name, and has Wine run that copy in place of its own built-in program of the name. Several
// test programs of a run may place the same file at once. False, with *error, when it failed.
bool PlaceInSystemFolder(const std::wstring& program, std::string* error);
