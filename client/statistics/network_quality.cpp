#include "network_quality.h"

#include "dropped_frames.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "shared_data.h"
#include "test_settings.h"


namespace {
const DWORD kCheckSeconds = 2;
}

bool InitNetQualityService(void) {
  g_droppedFrameCount = 0;
  if (g_droppedFrameMutex == nullptr) g_droppedFrameMutex = CreateMutexW(nullptr, FALSE, nullptr);
  return g_droppedFrameMutex != nullptr;
}

int CheckNetworkQuality(void) {
  WaitForSingleObject(g_droppedFrameMutex, INFINITE);
  int dropped = g_droppedFrameCount;
  g_droppedFrameCount = 0;
  ReleaseMutex(g_droppedFrameMutex);
  if (dropped > BAD_NETWORK_DROPPED_FRAMES) {
    OnLogMessage("网络差 \n");
    // The launcher's window is asked for anew each time: the launcher may have replaced it.
    PostLauncherNotice(GetHalvaneWnd(), CLIENT_NOTICE_BAD_NETWORK, 0);
  }
  return dropped;
}

DWORD WINAPI NetworkQualityProc(LPVOID) {
  OnLogMessage("NetworkQualityProc start \n");
  if (!InitNetQualityService()) {
    OnLogMessage("InitNetQualityService() failed, NetworkQualityPro exit(-1) \n");
    return static_cast<DWORD>(-1);
  }
  while (g_networkQualityRun != 0) {
    Sleep(kCheckSeconds * StatisticsSecondMs());
    // Stopped during the pause: the frames the shut-down left undecoded are no news.
    if (g_networkQualityRun == 0) break;
    CheckNetworkQuality();
  }
  OnLogMessage("NetworkQualityProc exit(0) \n");
  return 0;
}
