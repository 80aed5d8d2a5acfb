// The one clock of the stream-host double: every time it records counts from its start, on
// the performance counter, so arrival times keep sub-millisecond order.
#pragma once

#include <stdint.h>

// Fixes the start; call before anything is recorded.
void StartHostClock();
double HostMs();
// The performance counter itself in microseconds, not counted from the start: a client on
// the same machine reads the same counter, so it can set its display times against the
// send times the double records.
uint64_t CounterMicros();
