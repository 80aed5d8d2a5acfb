// FrameStaticProc: checks that video arrived within the first ten seconds, restores the game
// mode and bitrate of the previous run from the settings file, and then reports every second in
// which too few frames were rendered. It has no run flag: it ends with the process, after its start-check message
// or when there was nothing to restore.
#pragma once

#include <windows.h>

extern HANDLE g_frameStaticThread;

enum {
  START_CHECK_SECONDS = 10,
  RESTORE_3D_PAUSE_SECONDS = 5,  // after asking for 3D mode, before the bitrate
  START_CHECK_LEAST_FRAMES = 5,  // fewer pictures shown in the first seconds: no video
  FRAME_WATCH_LEAST_FRAMES = 30, // fewer pictures shown in one second: frame loss
};

// Sets g_frameCount and g_totalFrameCount to 0 and creates g_frameCountMutex (once per
// process). False when the mutex cannot be created.
bool InitFrameStatistics(void);

// True when enough frames were rendered since the start; otherwise shows the 0x5004 message
// and returns false once it is closed.
bool CheckFramesAtStart(void);

// What to do after the restore.
enum RestoreResult {
  RESTORE_DONE,             // the frame watch follows
  RESTORE_NOTHING_STORED,   // no server address was stored: the thread ends
};

// Restores the previous run's choices through the client's own window, as a user's request
// would be: 3D game mode (0x2001) when "MouseMode" is 3 for the same server and the client is
// in 2D, then the bitrate (0x2002) when "Quality" is 4, 6, 8 or 10, for any server. The
// current server address is stored first, whatever was stored before.
RestoreResult RestorePreviousChoices(void);

// One second of the frame watch: takes the pictures shown since the last one (and
// starts again from 0); below FRAME_WATCH_LEAST_FRAMES logs it and posts the frame-loss
// notice to g_launcherWnd (dropped when there is none). Returns the count taken.
int WatchFrameRate(void);

// 0 after the start-check message, 1 when no server address was stored, -1 when the mutex
// cannot be created; otherwise it runs until the process ends.
DWORD WINAPI FrameStaticProc(LPVOID unused);
