#include "audio_quarter.h"

#include <string.h>

#include "audio_format.h"
#include "audio_rings.h"
#include "audio_threads.h"

namespace {

void WaitForFrames(PwRing* ring, DWORD waitMs) {
  const DWORD start = GetTickCount();
  while (g_audioPlayRun && GetPwRingCount(ring) < AUDIO_FRAMES_PER_QUARTER) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= waitMs) return;
    HANDLE published = g_audioPcmEvent;
    if (published != nullptr) {
      WaitForSingleObject(published, waitMs - elapsed);
    } else {
      Sleep(1);
    }
  }
}

int DropLateFrames(PwRing* ring) {
  int dropped = 0;
  while (GetPwRingCount(ring) > AUDIO_MOST_WAITING_FRAMES && GetPwRingBuffer(ring) != nullptr) {
    ReleasePwRingBuffer(ring);
    dropped++;
  }
  return dropped;
}

}  // namespace

QuarterFill FillQuarter(PwRing* ring, uint8_t* quarter, DWORD waitMs) {
  QuarterFill fill = {0, 0, 0};
  WaitForFrames(ring, waitMs);
  fill.lateDropped = DropLateFrames(ring);
  while (fill.frames < AUDIO_FRAMES_PER_QUARTER) {
    PwRingSlot* frame = GetPwRingBuffer(ring);
    if (frame == nullptr || frame->length > AUDIO_QUARTER_BYTES - fill.frameBytes) break;
    memcpy(quarter + fill.frameBytes, frame->data, frame->length);
    fill.frameBytes += frame->length;
    fill.frames++;
    ReleasePwRingBuffer(ring);
  }
  memset(quarter + fill.frameBytes, 0, AUDIO_QUARTER_BYTES - fill.frameBytes);
  return fill;
}
