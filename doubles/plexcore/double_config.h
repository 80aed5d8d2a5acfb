// What the shared-data double answers, read once per process from the file named by
// PLEXCORE_DOUBLE_CONFIG (the format is described in plexcore_double.cpp).
#pragma once

#include <windows.h>
#include <stdint.h>

#include "launch_data.h"

enum LaunchMode {
  LAUNCH_RECORD,   // GetKestrioData returns the record built from the config
  LAUNCH_NULL,     // ... returns a null pointer
  LAUNCH_INVALID,  // ... returns a non-null pointer that cannot be read
};

struct DoubleConfig {
  int version;
  int fullScreen;
  LaunchMode launch;
  ClientLaunchData record;
  uintptr_t halvaneWnd;
  uintptr_t kestrioWnd;
  uintptr_t portalWnd;
  uintptr_t loginWnd;
  wchar_t callLog[MAX_PATH];  // empty: calls are not recorded
  wchar_t countsLog[MAX_PATH];  // empty: the streaming client's holdings are not recorded
  char problems[1024];        // config lines that were not understood, for the call log
};

// Loaded on first use; later calls return the same record.
const DoubleConfig& GetDoubleConfig();
