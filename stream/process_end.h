// How the streaming client ends its process from one thread while its other threads still run:
// after a fatal condition of the control stream has been shown, and after a side channel has
// been given up with OK. The C runtime's exit would run the static destructors and atexit
// handlers first, beside those threads, freeing what they still use (a pushed cursor's bytes, a
// queue, a lock); the process ends at once instead, with the exit code its parent reads.
#pragma once

[[noreturn]] void EndProcess(int exitCode);
