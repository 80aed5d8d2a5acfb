// Exit codes of Install.exe.
#pragma once

enum {
  INSTALL_EXIT_DONE = 0,     // installed, or the window was closed
  INSTALL_EXIT_FAILED = 1,   // the install failed, or the system was refused
};
