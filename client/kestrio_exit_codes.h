// How Kestrio.exe ends, as its parent sees it.
#pragma once

enum KestrioExitCode {
  KESTRIO_EXIT_NORMAL = 0,              // the message loop ended (quit message 0)
  KESTRIO_EXIT_WRONG_VERSION = 0,       // the shared-data library is not the one it was built for
  KESTRIO_EXIT_START_FAILED = 0,        // no launch data, or the stream core did not start
  KESTRIO_EXIT_VIDEO_SETUP_FAILED = -1, // the decoder or the render thread could not be set up
  KESTRIO_EXIT_AUDIO_SETUP_FAILED = 1,  // the audio decoding thread could not be created
  KESTRIO_EXIT_SIDE_CHANNEL_QUIT = 0,   // a side channel could not connect; the user chose OK
};
// An unhandled exception ends the process with the exception's code, after the crash dump.
