/*
 * Runs the frame-statistics thread. It creates the mutex that the render thread counts under,
 * waits out the start check, checks that video arrived, restores the previous run's choices and
 * then takes the per-second count until the shutdown begins. CountPictureShown counts nothing
 * until the mutex made here exists, so pictures shown before this thread starts are not in the
 * totals.
 */
#include "frame_static.h"

#include <stdlib.h>
#include <string.h>

#include "client_shutdown.h"
#include "client_window.h"
#include "connection.h"
#include "control_packet.h"
#include "frame_counters.h"
#include "game_mode_switch.h"
#include "launcher_commands.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "network_condition_boxes.h"
#include "settings_file.h"
#include "test_settings.h"

HANDLE g_frameStaticThread = nullptr;

bool InitFrameStatistics(void) {
  g_frameCount = 0;
  g_totalFrameCount = 0;
  // Created only when absent, so a second call keeps the handle that CountPictureShown may already
  // be using.
  if (g_frameCountMutex == nullptr) g_frameCountMutex = CreateMutexW(nullptr, FALSE, nullptr);
  return g_frameCountMutex != nullptr;
}

bool CheckFramesAtStart(void) {
  // One aligned read; the render thread changes it only under the mutex.
  if (g_totalFrameCount >= START_CHECK_LEAST_FRAMES) return true;
  ShowNetworkConditionBox(NETWORK_BOX_NO_VIDEO);
  return false;
}

RestoreResult RestorePreviousChoices(void) {
  int mouseMode = 0;
  ReadMouseMode(&mouseMode);
  char* storedAddress = nullptr;
  ReadCurrentAddress(&storedAddress);
  OnLogMessage("write ip address to profile \n");
  // The write comes after the read, so storedAddress holds the previous run's address and not this
  // one; strnlen stops at the array's size.
  WriteCurrentAddress(static_cast<int>(strnlen(g_serverAddress, sizeof g_serverAddress)));
  // With no stored address neither 3D mode nor bitrate is restored, and the thread ends without
  // any frame watch.
  if (storedAddress == nullptr) return RESTORE_NOTHING_STORED;

  // 3D mode only for the server it was chosen on.
  if (mouseMode == GAME_MODE_3D && strcmp(storedAddress, g_serverAddress) == 0 &&
      g_gameMode3D == 0) {
    PostLauncherNotice(g_mainWnd, NOTIFY_OWN_GAME_MODE_3D, 0);
    OnLogMessage("auto change to 3D mode \n");
    Sleep(RESTORE_3D_PAUSE_SECONDS * StatisticsSecondMs());
  }
  free(storedAddress);

  int quality = 0;
  // A failed read leaves quality at 0, and no bitrate request is posted.
  if (ReadQuality(&quality) && IsBitrateMbpsValue(quality)) {
    PostLauncherNotice(g_mainWnd, NOTIFY_OWN_BITRATE_SWITCH, quality);
    OnLogMessage("auto change bitrate after reconnect \n");
  }
  return RESTORE_DONE;
}

int WatchFrameRate(void) {
  // Read and reset under one lock hold, so a picture counted between the read and the reset is not
  // lost.
  WaitForSingleObject(g_frameCountMutex, INFINITE);
  int frames = g_frameCount;
  g_frameCount = 0;
  ReleaseMutex(g_frameCountMutex);
  // Example: 24 pictures in one second is below 30, so the frame-loss notice is posted; the count
  // is returned either way.
  if (frames < FRAME_WATCH_LEAST_FRAMES) {
    OnLogMessage("frame loss,  need to down quality \n");
    PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_FRAME_LOSS, 0);
  }
  return frames;
}

DWORD WINAPI FrameStaticProc(LPVOID) {
  OnLogMessage("FrameStaticProc start \n");
  if (!InitFrameStatistics()) return static_cast<DWORD>(-1);
  Sleep(START_CHECK_SECONDS * StatisticsSecondMs());
  // Once the client shuts down its render thread stops: no frames then is no news for the
  // launcher, and no reason for a box.
  if (ShutdownBegun()) return 0;
  // A failed start check ends the thread once the box is closed, so no frame watch runs on a
  // stream without video.
  if (!CheckFramesAtStart()) return 0;
  if (RestorePreviousChoices() == RESTORE_NOTHING_STORED) return 1;
  for (;;) {
    if (ShutdownBegun()) return 0;
    WatchFrameRate();
    // Each round is one count plus a one-second pause, so the period runs slightly longer than one
    // statistics second.
    Sleep(StatisticsSecondMs());
  }
}
