/*
 * Measures the downstream rate. g_netflowBytes is counted elsewhere under g_netflowMutex, and this
 * thread drains it each period and reports it. The thread ends when StopStatisticsThreads clears
 * its run flag.
 */
#include "netflow_stat.h"

#include <stdio.h>

#include "connection.h"
#include "launcher_notice.h"
#include "log_file.h"
#include "netflow.h"
#include "test_settings.h"

HANDLE g_netflowStatThread = nullptr;

namespace {
const DWORD kReportSeconds = 2;
}

bool InitNetflowStat(void) {
  g_netflowBytes = 0;
  if (g_netflowMutex == nullptr) g_netflowMutex = CreateMutexW(nullptr, FALSE, nullptr);
  return g_netflowMutex != nullptr;
}

int ReportDownstreamRate(void) {
  WaitForSingleObject(g_netflowMutex, INFINITE);
  // Example: 3,000,000 bytes give 2929 KB, and after the division below, 1464 KB/s.
  int kilobytes = g_netflowBytes / 1024;
  g_netflowBytes = 0;
  ReleaseMutex(g_netflowMutex);
  // kReportSeconds also sets the loop's pause, so the divisor tracks the period.
  int rate = kilobytes / static_cast<int>(kReportSeconds);
  if (g_launcherWnd != nullptr) PostLauncherNotice(g_launcherWnd, CLIENT_NOTICE_DOWNSTREAM_RATE, rate);
  char text[64];
  snprintf(text, sizeof text, "下行网速： %d KB \n", rate);
  OnLogMessage("%s", text);
  return rate;
}

DWORD WINAPI NetflowStatProc(LPVOID) {
  OnLogMessage("NetflowStatProc start \n");
  if (!InitNetflowStat()) {
    OnLogMessage("NetflowStatProc return -1 \n");
    return static_cast<DWORD>(-1);
  }
  // The flag is read plainly; once it is cleared, the loop ends after the current pause.
  while (g_netflowStatRun != 0) {
    ReportDownstreamRate();
    Sleep(kReportSeconds * StatisticsSecondMs());
  }
  OnLogMessage("NetflowStatProc return 0 \n");
  return 0;
}
