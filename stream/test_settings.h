// Settings that only tests use, each read in this one place.
//
// KESTRIO_TEST_ENET_WAIT_MS: a positive whole number of milliseconds that replaces the
// control stream's 10000-ms waits (the connect wait and the reply wait), so that tests of
// silent or missing hosts finish quickly. Unset, empty or not a positive number: 10000.
#pragma once

#include <windows.h>

enum { CONTROL_STREAM_WAIT_MS = 10000 };

// Read at each call, so a test may change the setting between waits.
DWORD ControlStreamWaitMs(void);
