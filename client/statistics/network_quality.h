// NetworkQualityProc: tells the launcher when too many frames were dropped within two seconds.
#pragma once

#include <windows.h>

#include "statistics_run.h"  // g_networkQualityRun

// More dropped frames than this in one period make a bad network.
enum { BAD_NETWORK_DROPPED_FRAMES = 20 };

// Sets g_droppedFrameCount to 0 and creates g_droppedFrameMutex (once per process). False when
// the mutex cannot be created.
bool InitNetQualityService(void);

// One check: takes the frames dropped since the last one (and starts again from 0); above
// BAD_NETWORK_DROPPED_FRAMES logs it and posts the bad-network notice to the window that
// GetHalvaneWnd returns now (dropped when there is none). Returns the count taken.
int CheckNetworkQuality(void);

// Every 2 s a check, until its run flag is cleared: 0; -1 when the mutex cannot be created.
DWORD WINAPI NetworkQualityProc(LPVOID unused);
