// Exit codes of streamhost.exe, read by the tests that start it.
#pragma once

enum HostExitCode {
  HOST_EXIT_DONE = 0,           // ran its time and ended
  HOST_EXIT_BAD_USAGE = 2,      // bad command line
  HOST_EXIT_NO_LISTEN = 3,      // ENet or the control hosts could not be set up
  HOST_EXIT_FILE_FAILED = 4,    // the record or the ports file could not be written
};
