#include "frame_static.h"

#include "connection.h"
#include "frame_counters.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "network_condition_boxes.h"
#include "test_settings.h"

HANDLE g_frameStaticThread = nullptr;

bool InitFrameStatistics(void) {
  g_frameCount = 0;
  g_totalFrameCount = 0;
  if (g_frameCountMutex == nullptr) g_frameCountMutex = CreateMutexW(nullptr, FALSE, nullptr);
  return g_frameCountMutex != nullptr;
}

bool CheckFramesAtStart(void) {
  // One aligned read; the render thread changes it only under the mutex.
  if (g_totalFrameCount >= START_CHECK_LEAST_FRAMES) return true;
  ShowNetworkConditionBox(NETWORK_BOX_NO_VIDEO);
  return false;
}

int WatchFrameRate(void) {
  WaitForSingleObject(g_frameCountMutex, INFINITE);
  int frames = g_frameCount;
  g_frameCount = 0;
  ReleaseMutex(g_frameCountMutex);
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
  if (!CheckFramesAtStart()) return 0;
  for (;;) {
    WatchFrameRate();
    Sleep(StatisticsSecondMs());
  }
}
