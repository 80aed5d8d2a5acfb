// NetflowStatProc: the downstream rate, reported to the launcher every two seconds.
#pragma once

#include <windows.h>

#include "statistics_run.h"  // g_netflowStatRun
extern HANDLE g_netflowStatThread;

// Sets g_netflowBytes to 0 and creates g_netflowMutex (once per process). False when the
// mutex cannot be created.
bool InitNetflowStat(void);

// One report: takes the bytes counted since the last one (and starts again from 0), turns them
// into KB per second over two seconds (bytes / 1024, then / 2, each towards zero), posts that
// to g_launcherWnd when it is set and logs it. Returns the rate.
int ReportDownstreamRate(void);

// 0 after its run flag was cleared, -1 when the mutex cannot be created. The first report
// comes at once, the next ones every 2 s.
DWORD WINAPI NetflowStatProc(LPVOID unused);
