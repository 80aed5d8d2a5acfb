// What goes into one quarter of the playback buffer: up to two PCM frames, waited for at most
// a quarter's time, and silence for whatever did not come. Frames that have waited so long
// that playing them would keep the sound late for good are dropped first.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include "pw_ring.h"

enum {
  // Frames the ring may hold when a quarter is filled. More than this (a burst after a
  // stall, or what piled up while the device opened) would otherwise stay in front of every
  // later frame as delay, since the buffer plays exactly as fast as frames arrive.
  AUDIO_MOST_WAITING_FRAMES = 4,
};

struct QuarterFill {
  size_t frameBytes;  // bytes of frames at the start of the quarter; the rest is silence
  int frames;         // frames taken
  int lateDropped;    // frames dropped because too many were waiting
};

// Fills `quarter` (AUDIO_QUARTER_BYTES) from `ring`. Waits until two frames are there, at most
// `waitMs`, woken by g_audioPcmEvent, and not at all once g_audioPlayRun is clear; then takes
// up to two frames (a frame that would not fit stays in the ring) and zeroes the rest.
QuarterFill FillQuarter(PwRing* ring, uint8_t* quarter, DWORD waitMs);
