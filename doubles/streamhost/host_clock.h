// The one clock of the stream-host double: every time it records counts from its start, on
// the performance counter, so arrival times keep sub-millisecond order.
#pragma once

// Fixes the start; call before anything is recorded.
void StartHostClock();
double HostMs();
