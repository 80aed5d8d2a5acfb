// What goes into one quarter of the playback buffer: up to two PCM frames, waited for at most
// a quarter's time, and silence for whatever did not come. The buffer plays exactly as fast as
// frames arrive, so frames that keep waiting in the ring would stay in front of every later
// frame as delay for good, and a device whose clock runs slower than the host's (Wine's,
// under load, plays some percent slow) makes it grow: a backlog that stands for a fifth of a
// second is dropped. Packets that come bunched after a short gap are not a backlog: they are
// played, and what of them still waits a fifth of a second later goes as standing delay.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "pw_ring.h"

enum {
  // The fewest frames found waiting at the fills of AUDIO_BACKLOG_QUARTERS quarters in a row;
  // above this, what stands beyond one quarter's frames is dropped.
  AUDIO_STANDING_FRAMES_MAX = 3,
  AUDIO_BACKLOG_QUARTERS = 20,
  // More than this waiting at once (200 ms) is no burst of the stream: even the packets held
  // over the longest gap the decoder bridges come to fewer. It is what gathered while the
  // device opened or stalled, and it is dropped down to one quarter's frames at once.
  AUDIO_WAITING_FRAMES_CEILING = 40,
  // A quarter still short of frames this long before its wait ends asks for concealment:
  // time enough for the decode thread to wake and conceal, and a packet merely late by less
  // than the wait still comes first and is played, not followed by a concealed frame too many.
  AUDIO_CONCEAL_LEAD_MS = 3,
};

struct QuarterFill {
  size_t frameBytes;     // bytes of frames at the start of the quarter; the rest is silence
  int frames;            // frames taken
  int lateDropped;       // frames dropped as standing delay
  int concealedDropped;  // of them, frames concealed over a gap (tag 0), no packet's
  uint32_t tags[2];      // the tags of the frames taken, in order
};

// The playback loop's view of the backlog across quarters.
struct BacklogWatch {
  int quarters;       // fills looked at since the last decision
  int fewestWaiting;  // the fewest frames waiting at those fills
};

// Fills `quarter` (AUDIO_QUARTER_BYTES) from `ring`. Waits until two frames are there, at most
// `waitMs`, woken by g_audioPcmEvent, and not at all once g_audioPlayRun is clear; still short
// of them AUDIO_CONCEAL_LEAD_MS before the end, sets g_audioPcmShortEvent. Drops a standing
// backlog or a pile above the ceiling; then takes up to two frames (a frame that would not fit
// stays in the ring) and zeroes the rest.
QuarterFill FillQuarter(PwRing* ring, uint8_t* quarter, DWORD waitMs, BacklogWatch* backlog);
