// Exit codes of streamhost.exe, read by the tests that start it.
#pragma once

enum HostExitCode {
  HOST_EXIT_DONE = 0,           // ran its time and ended
  HOST_EXIT_BAD_USAGE = 2,      // bad command line
  HOST_EXIT_NO_LISTEN = 3,      // ENet, the control hosts or the media sockets could not be set up
  HOST_EXIT_FILE_FAILED = 4,    // the record or the ports file could not be written
  HOST_EXIT_BAD_MEDIA = 5,      // the video clip, its index or the Opus packets are unusable
};
