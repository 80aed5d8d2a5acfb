// The stream-host double's command line (described in streamhost_main.cpp).
#pragma once

#include <stdint.h>

#include <string>

#include "host_script.h"
#include "media_options.h"
#include "side_script.h"

struct HostOptions {
  std::wstring recordPath;  // empty: nothing recorded
  std::wstring portsPath;   // empty: the ports go to standard output only
  uint32_t exitAfterMs = 120000;
  HostScript script;
  MediaOptions media;
  SideScript side;
};

// False with *error set when the arguments (argv[1] onwards) do not make a run.
bool ParseHostOptions(int argc, wchar_t** argv, HostOptions* options, std::string* error);
