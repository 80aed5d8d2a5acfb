// streamhost.exe's command line read in process, the way its main reads it.
#pragma once

#include <string>
#include <vector>

#include "host_options.h"

// `args` without the program name.
bool ParseHostCommandLine(std::vector<std::wstring> args, HostOptions* options, std::string* error);
// Every command line of `cases` is refused with a reason.
void ExpectEachCommandLineRefused(const std::vector<std::vector<std::wstring>>& cases);
