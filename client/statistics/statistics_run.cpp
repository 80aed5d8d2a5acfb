/*
 * Holds the two run flags; StopStatisticsThreads clears each with an interlocked write.
 */
#include "statistics_run.h"

volatile LONG g_netflowStatRun = 0;
volatile LONG g_networkQualityRun = 0;

void StopStatisticsThreads(void) {
  InterlockedExchange(&g_netflowStatRun, 0);
  InterlockedExchange(&g_networkQualityRun, 0);
}
