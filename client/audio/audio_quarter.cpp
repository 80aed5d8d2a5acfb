#include "audio_quarter.h"

#include <string.h>

#include "audio_decode.h"
#include "audio_format.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "precise_clock.h"

static_assert(AUDIO_FRAMES_PER_QUARTER == 2, "QuarterFill::tags holds one quarter's frames");
static_assert(AUDIO_WAITING_FRAMES_CEILING >
                  AUDIO_MOST_CONCEALED_FRAMES + AUDIO_STANDING_FRAMES_MAX + AUDIO_FRAMES_PER_QUARTER,
              "the packets held over a bridged gap, and what waited before it, play out");

namespace {

// Waits for a quarter's frames until `waitMs` is over; still short AUDIO_CONCEAL_LEAD_MS before
// that, it asks the decode thread to bridge the gap and waits out the rest for what it makes.
// Timed by the performance counter: a tick count that moves 15.6 ms at once would end a wait
// begun just before it moved after a millisecond or two.
void WaitForFrames(PwRing* ring, DWORD waitMs) {
  const DWORD start = PreciseMs();
  const DWORD askAt = waitMs > AUDIO_CONCEAL_LEAD_MS ? waitMs - AUDIO_CONCEAL_LEAD_MS : 0;
  bool asked = false;
  while (g_audioPlayRun && GetPwRingCount(ring) < AUDIO_FRAMES_PER_QUARTER) {
    DWORD elapsed = PreciseMs() - start;
    // Asked even when the wait overran: the frames missing now are missing for the next
    // quarter too.
    if (!asked && elapsed >= askAt) {
      SignalAudioEvent(g_audioPcmShortEvent);
      asked = true;
    }
    if (elapsed >= waitMs) return;
    DWORD until = asked ? waitMs : askAt;
    HANDLE published = g_audioPcmEvent;
    if (published != nullptr) {
      WaitForSingleObject(published, until - elapsed);
    } else {
      Sleep(1);
    }
  }
}

// Drops up to `count` of the oldest frames, counting them into `fill`.
void DropFrames(PwRing* ring, int count, QuarterFill* fill) {
  while (fill->lateDropped < count) {
    PwRingSlot* frame = GetPwRingBuffer(ring);
    if (frame == nullptr) break;
    if (frame->tag == 0) fill->concealedDropped++;
    ReleasePwRingBuffer(ring);
    fill->lateDropped++;
  }
}

// How many frames to drop now, from the frames waiting at this fill.
int StandingExcess(BacklogWatch* backlog, int waiting) {
  if (waiting > AUDIO_WAITING_FRAMES_CEILING) {
    *backlog = {0, 0};
    return waiting - AUDIO_FRAMES_PER_QUARTER;
  }
  if (backlog->quarters == 0 || waiting < backlog->fewestWaiting) backlog->fewestWaiting = waiting;
  if (++backlog->quarters < AUDIO_BACKLOG_QUARTERS) return 0;
  int fewest = backlog->fewestWaiting;
  *backlog = {0, 0};
  return fewest > AUDIO_STANDING_FRAMES_MAX ? fewest - AUDIO_FRAMES_PER_QUARTER : 0;
}

}  // namespace

QuarterFill FillQuarter(PwRing* ring, uint8_t* quarter, DWORD waitMs, BacklogWatch* backlog) {
  QuarterFill fill = {0, 0, 0, 0, {0, 0}};
  WaitForFrames(ring, waitMs);
  DropFrames(ring, StandingExcess(backlog, GetPwRingCount(ring)), &fill);
  while (fill.frames < AUDIO_FRAMES_PER_QUARTER) {
    PwRingSlot* frame = GetPwRingBuffer(ring);
    if (frame == nullptr || frame->length > AUDIO_QUARTER_BYTES - fill.frameBytes) break;
    memcpy(quarter + fill.frameBytes, frame->data, frame->length);
    fill.frameBytes += frame->length;
    fill.tags[fill.frames++] = frame->tag;
    ReleasePwRingBuffer(ring);
  }
  memset(quarter + fill.frameBytes, 0, AUDIO_QUARTER_BYTES - fill.frameBytes);
  return fill;
}
