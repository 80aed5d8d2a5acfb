/*
 * Launches the client's side threads one after another with default stack size and no argument.
 * The two periodic statistics threads get their run flag set before they are created, the two side
 * channels go through StartSideChannelThread, and a failure only adds a log line. Two handles are
 * kept in globals and the quality thread's handle is closed at once.
 */
#include "side_threads.h"

#include <windows.h>

#include "channels/arrow_push_channel.h"
#include "channels/arrow_push_proc.h"
#include "channels/network_delay_channel.h"
#include "channels/network_delay_proc.h"
#include "log_file.h"
#include "statistics/frame_static.h"
#include "statistics/netflow_stat.h"
#include "statistics/network_quality.h"

namespace {

HANDLE StartThread(LPTHREAD_START_ROUTINE proc) {
  return CreateThread(nullptr, 0, proc, nullptr, 0, nullptr);
}

}  // namespace

void StartSideThreads(void) {
  // Set before the thread exists: NetflowStatProc tests the flag before its first report, so a
  // flag still at 0 would end it at once.
  InterlockedExchange(&g_netflowStatRun, 1);
  g_netflowStatThread = StartThread(NetflowStatProc);
  if (g_netflowStatThread == nullptr) OnLogMessage("g_netflowStatThread create failed \n");

  if (!StartSideChannelThread(&g_networkDelayChannel, NetworkDelayProc)) {
    OnLogMessage("g_networkDelayThread create failed \n");
  }
  if (!StartSideChannelThread(&g_arrowPushChannel, ArrowPushProc)) {
    OnLogMessage("g_arrowPushThread create failed \n");
  }

  InterlockedExchange(&g_networkQualityRun, 1);
  // Only this handle is closed right away because no global keeps it; closing a thread's handle
  // does not stop the thread.
  HANDLE quality = StartThread(NetworkQualityProc);
  if (quality == nullptr) {
    OnLogMessage("g_networkQualityThread create failed \n");
  } else {
    CloseHandle(quality);
  }

  g_frameStaticThread = StartThread(FrameStaticProc);
  if (g_frameStaticThread == nullptr) OnLogMessage("g_frameStaticThread create failed \n");
}
