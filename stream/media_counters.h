// What a media stream's receive thread took in and what it passed over, for tests and
// diagnosis. Written by that thread alone; read by anyone.
#pragma once

#include <windows.h>

struct MediaStreamCounters {
  volatile LONG datagrams;       // received, counted once the thread is done with each
  volatile LONG malformed;       // too short for their headers, or of another payload type
  volatile LONG oversized;       // longer than the receive buffer; the system dropped them
  volatile LONG rejected;        // turned away by the stream's queue (late or duplicate)
  volatile LONG networkReports;  // ICMP reports about earlier sends, passed over
  volatile LONG receiveErrors;   // failed waits or receives
};

inline void CountMediaEvent(volatile LONG* counter) {
  InterlockedIncrement(counter);
}
