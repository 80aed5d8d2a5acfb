// The client's side threads, started once the stream runs: the downstream rate, the two side
// channels, the network quality and the frame statistics.
#pragma once

// Starts each thread right after setting its run flag, in this order: NetflowStatProc,
// NetworkDelayProc, ArrowPushProc, NetworkQualityProc, FrameStaticProc. A thread that cannot
// be created is logged, and the others are started all the same.
void StartSideThreads(void);
