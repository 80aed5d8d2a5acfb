// The video road from a host to the screen inside one program, for the hand-over tests and the
// render benchmark: a host on the loopback address sends a clip at the stream's pace through the
// real core (socket, frame queue, depacketizer, bounded decode-unit queue, decoder thread) into
// the client's decoder table, render thread and presenter. The host answers a key-frame request
// as the streaming host does: its next frame is the clip's next key frame.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "media_fixtures.h"

enum SubmitPolicy {
  SUBMIT_WAITS,    // the client's submit: waits while the previous frame is not yet taken
  SUBMIT_REFUSES,  // the earlier one: refuses such a frame (-1, a key-frame request), and a
                   // key frame replaces the waiting one
};

struct RigOptions {
  const std::vector<AccessUnit>* clip = nullptr;  // looped; unit 0 is a key frame
  bool hevc = false;
  int width = 0, height = 0;  // the configured stream size
  int frames = 240;
  double fps = 60.0;
  SubmitPolicy policy = SUBMIT_WAITS;
  bool hardware = false;  // through DXVA2 with the fake decoder service
  double decodeMs = 0;    // hardware only: the fake decoder's least time per picture
  // The render thread is held this long after each picture shown, as behind a slow present.
  double holdAfterShownMs = 0;
  HWND window = nullptr;
  // Called on the host's thread just before frame `number` (from 1) is sent.
  std::function<void(int number)> beforeFrame;
};

// The core's log lines that bring it to ask for a key frame of its own: its queue found full, a
// frame the network lost, the limit of frames dropped in a row while it waits for a key frame.
// Each brings at most one request, raised after it on the same thread.
extern const char kQueueOverflowLine[], kNetworkDropLine[], kDropLimitLine[];

// A key-frame request the core raised.
struct RigRequest {
  double atMs;  // when (ms from the first frame sent)
  // The render path's lag then: frames the host had begun to send that the render thread had
  // not yet done (frames the core dropped count until a later one is done).
  int behind;
  // The cause (one of the lines above) that brought it, or null when none did.
  const char* cause;
};

// A StallRenderThread as it really was (a loaded machine oversleeps).
struct RigStall {
  double fromMs;          // when it took hold of the frame counters' mutex
  double heldMs;          // how long it held it
  uint32_t doneAtStart;   // the last frame whose pass the render thread had ended by then
};

struct RigResult {
  long refused = 0;            // submits that returned -1
  long replaced = 0;           // frames that replaced one not yet taken
  long requestsRaised = 0;     // key-frame requests the core raised
  long requestsBeforeFirstPicture = 0;  // of those, raised before the first picture was shown
  long requestsAnswered = 0;   // requests the host saw (raised ones close together are one)
  long requestsAfterFirstPicture = 0;  // of those, after the first picture was shown
  long passes = 0;             // frames the render thread took
  long pictures = 0;           // decoded
  long shown = 0;
  long behindNewer = 0;        // decoded but not shown: a newer frame already waited
  // The render thread's longest time from a picture shown to its decision to show the next,
  // with pictures passed over between them: the screen's wait that passing over caused.
  double longestPassingOverGapMs = 0;
  long decodeErrors = 0;
  long submitsWaited = 0;
  long handedOver = 0;         // frames the client's submit took in
  // By frame number - 1: whether the core's submit of the frame returned 0 (a frame the core
  // dropped, or flushed from its queue, never comes there).
  std::vector<bool> handedOverFrames;
  // By frame number - 1: when the core's decoder thread began to submit the frame (before any
  // wait for the render thread; ms as below, -1: never), the earliest the render thread could
  // take it.
  std::vector<double> submittedMs;
  double firstPictureMs = -1;  // from the first frame sent
  double decodeMsPerPass = 0;  // inside avcodec_send_packet / avcodec_receive_frame
  double outsideMsPerPass = 0; // the rest of each render pass
  // By frame number - 1: when the host sent the frame's last datagram and when its picture was
  // shown (ms from the first frame sent; -1: never shown).
  std::vector<double> sentMs, shownMs;
  // The key-frame requests the core raised, and when the host saw one (ms as above).
  std::vector<RigRequest> raisedRequests;
  std::vector<double> requestsAnsweredMs;
  // The core's log lines, each after its time (ms from the first frame sent).
  std::vector<std::string> coreLog;
  std::vector<RigStall> stalls;
  // Latencies (shown - sent) of the frames shown, leaving out the first `warmUp`.
  std::vector<double> Latencies(int warmUp) const;
  // The longest time the screen went without a new picture: between two pictures shown one
  // after the other, from the time frame `warmUp` was sent (the presenter's first pictures set
  // up its drawing) to the time the last frame was sent, so that a screen that got nothing more
  // counts up to then.
  double LongestPresentGapMs(int warmUp) const;
  // Pictures shown, of those decoded (0 when none was decoded).
  double ShownShare() const { return pictures > 0 ? static_cast<double>(shown) / pictures : 0; }
};

// Runs the stream once. The decoder is opened for the options' codec and size on the window
// (software or DXVA2) with a new render thread, and closed again at the end. False, with
// `error` set, when the road cannot be set up.
bool RunStreamRig(const RigOptions& options, RigResult* result, std::string* error);

// Milliseconds on the rig's clock: from the first frame sent of the stream under way.
double RigNowMs(void);

// Holds the render thread up for `ms` from now, from a thread of its own: the next picture it
// shows waits for the frame counters' mutex, as it would behind a slow presenter. Returns at
// once.
void StallRenderThread(DWORD ms);
// Waits for the stalls started to end.
void JoinRenderThreadStalls(void);

double Percentile(std::vector<double> values, double fraction);
