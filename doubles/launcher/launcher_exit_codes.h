// How the launcher double ends when the client under test did not end the session itself;
// otherwise it ends with the client's own exit code.
#pragma once

enum LauncherExitCode {
  LAUNCHER_EXIT_TIMED_OUT = 124,     // --timeout passed; the client was killed
  LAUNCHER_EXIT_BAD_USAGE = 125,     // command line, record file or script not usable
  LAUNCHER_EXIT_SETUP_FAILED = 126,  // own window or shared-data config could not be made
  LAUNCHER_EXIT_CANNOT_START = 127,  // the client program did not start
};
