/*
 * Resets the render path's globals and feeds clip units through the client's decoder callbacks one
 * at a time. After each submit this thread's messages are pumped until no frame is waiting for the
 * render thread. When the submit raised the hand-over count, pumping goes on until the render
 * thread reports that frame done, or until the caller's limit runs out.
 */
#include "render_path.h"

#include <gtest/gtest.h>

#include "frame_handover.h"
#include "render_harness.h"
#include "render_thread.h"
#include "video_decoder.h"
#include "video_units.h"

void ResetRenderPath() {
  g_firstIdrReceived = 0;
  g_waitingForIdr = 0;
  g_idrWaitDrops = 0;
  g_lastFrameNumber = 0;
  SetRenderThreadTaking(true);
  DiscardWaitingFrame();
  g_renderStats = RenderStats{};
  g_handOverStats = HandOverStats{};
}

int PlayClipUnits(const VideoClip& clip, size_t first, size_t end, uint32_t* frameNumber,
                  DWORD discardedWaitMs) {
  int refused = 0;
  for (size_t i = first; i < end; i++) {
    // The index wraps at the clip's unit count, so `end` may pass the end of the clip.
    const ClipUnit& u = clip.units[i % clip.units.size()];
    TestUnit unit(++*frameNumber, u.key, clip.bytes.data() + u.offset, u.length);
    // The hand-over count before the submit shows afterwards whether this unit reached the render
    // thread.
    const long handedOver = g_handOverStats.handedOver;
    if (g_clientDecoderCallbacks.submit(unit.get()) != 0) refused++;
    EXPECT_TRUE(PumpUntil([] { return !FrameWaiting(); }, 10000)) << "unit " << i;
    const uint32_t number = *frameNumber;
    // Only a handed-over frame is waited for here; a frame that was not handed over never becomes
    // done.
    if (g_handOverStats.handedOver != handedOver) {
      PumpUntil([number] { return g_renderStats.lastFrameDone == number; }, discardedWaitMs);
    }
  }
  return refused;
}
