// The run flags of the two periodic statistics threads (NetflowStatProc, NetworkQualityProc):
// set before each is started, cleared by the shut-down. A file of its own so that the shut-down
// can stop them without taking in what the threads report through.
#pragma once

#include <windows.h>

extern volatile LONG g_netflowStatRun;
extern volatile LONG g_networkQualityRun;

// Clears both flags, so that neither thread reports to the launcher once the client shuts
// down; each ends after its current pause, or with the process if that ends first.
// FrameStaticProc ends on the shut-down by itself.
void StopStatisticsThreads(void);
