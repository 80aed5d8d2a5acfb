/*
 * This turns the clip into a paced video stream. Once Start fixes the origin, Service makes every
 * frame whose due time (start plus frames over fps) has come. It cuts the chosen access unit into
 * datagrams, offers each one to the outlet, and then sends what the outlet has due. MakeFrame
 * advances the frame, unit, sequence and datagram counters together, and a key request changes
 * only the next frame's unit. With a bit rate set, datagrams are spaced by the time the link is
 * busy. Without looping, the last unit ends the stream and releases held swaps.
 */
#include "media_video.h"

#include <algorithm>

#include "rtp_datagrams.h"

namespace {

// A host that fell this far behind (a loaded machine) starts its schedule again from now
// instead of sending the missed frames in one burst.
const double kLongestLagMs = 100;

}  // namespace

VideoSender::VideoSender(const VideoClip& clip, const MediaOptions& options, HostRecord* record)
    : clip_(clip),
      options_(options),
      record_(record),
      outlet_("video", rtp_wire::kVideoHeaders, options.videoImpairments, record),
      nextFrame_(options.videoFirstFrame),
      nextSequence_(options.videoFirstSequence) {}

void VideoSender::Start(double nowMs, uint64_t nowUs) {
  record_->Line("start stream=video us=" + std::to_string(nowUs));
  started_ = true;
  startMs_ = nowMs;
  // Pacing starts at the first frame's due time, so the first datagram is not pushed later.
  linkFreeMs_ = nowMs;
}

void VideoSender::RequestKeyFrame() {
  keyRequested_ = true;
  record_->Line("idr-request stream=video");
}

double VideoSender::FrameDueMs(uint64_t frame) const {
  // For example, with a start of 1000 ms and 30 fps, frame 3 is due at 1100 ms.
  return startMs_ + 1000.0 * static_cast<double>(frame) / options_.fps;
}

void VideoSender::Service(double nowMs, MediaSocket* socket) {
  if (!started_) return;
  // For example, at 30 fps with 10 frames made from a start of 0, frame 10 was due at 333.3 ms. At
  // 500 ms the lag is 166.7 ms, so the start moves to 166.7 ms and frame 10 becomes due now.
  if (!ended_ && nowMs - FrameDueMs(framesMade_) > kLongestLagMs) {
    record_->Line("behind stream=video ms=" +
                  std::to_string(static_cast<long long>(nowMs - FrameDueMs(framesMade_))));
    startMs_ = nowMs - 1000.0 * static_cast<double>(framesMade_) / options_.fps;
  }
  while (!ended_ && FrameDueMs(framesMade_) <= nowMs) MakeFrame(FrameDueMs(framesMade_));
  outlet_.SendDue(nowMs, socket);
}

bool VideoSender::NextDue(double* dueMs) const {
  if (!started_) return false;
  bool any = outlet_.NextDue(dueMs);
  if (!ended_) {
    double frameDue = FrameDueMs(framesMade_);
    // The earliest of the outlet's next datagram and the next frame is used; after the end, only
    // the outlet counts.
    if (!any || frameDue < *dueMs) *dueMs = frameDue;
    any = true;
  }
  return any;
}

void VideoSender::MakeFrame(double dueMs) {
  size_t unitNumber = nextUnit_;
  bool answersRequest = keyRequested_;
  if (keyRequested_) {
    // The request is cleared once a frame serves it, so several requests before the next frame
    // yield one key unit.
    unitNumber = NextKeyUnit(clip_, nextUnit_);
    keyRequested_ = false;
  }
  const ClipUnit& unit = clip_.units[unitNumber];

  VideoFrameLayout layout;
  layout.frameNumber = nextFrame_;
  // The timestamp counts frames made rather than frame numbers: 45 frames at 30 fps give 135000,
  // and the cast wraps it to 32 bits.
  layout.timestamp = static_cast<uint32_t>(framesMade_ * rtp_wire::kVideoClockHz / options_.fps);
  layout.firstSequence = nextSequence_;
  layout.skipOnStart = options_.videoFlags5;
  std::vector<std::vector<uint8_t>> datagrams =
      VideoDatagramsOf(&clip_.bytes[unit.offset], unit.length, layout);

  record_->Line("frame stream=video frame=" + std::to_string(nextFrame_) +
                " unit=" + std::to_string(unitNumber) + " key=" + (unit.key ? "1" : "0") +
                " datagrams=" + std::to_string(datagrams.size()) +
                " length=" + std::to_string(unit.length) + (answersRequest ? " idr=1" : ""));

  double lastDue = dueMs;
  for (size_t part = 0; part < datagrams.size(); ++part) {
    DatagramPlace place;
    place.index = datagramsMade_;
    place.inFrame = true;
    place.frame = nextFrame_;
    place.part = static_cast<uint32_t>(part);
    place.lastOfFrame = part + 1 == datagrams.size();

    Outgoing outgoing;
    outgoing.bytes = std::move(datagrams[part]);
    // The flags are read back from the written datagram, so the record shows what is actually on
    // the wire, such as 5 when the skip applies.
    const uint8_t flags = outgoing.bytes[RTP_HEADER_LENGTH + VIDEO_HEADER_OFFSET_FLAGS];
    outgoing.fields = "index=" + std::to_string(place.index) +
                      " seq=" + std::to_string(static_cast<uint16_t>(nextSequence_ + part)) +
                      " frame=" + std::to_string(nextFrame_) + " flags=" + std::to_string(flags);
    outgoing.endsFrame = place.lastOfFrame;
    outgoing.frame = nextFrame_;

    double due = dueMs;
    if (options_.videoBitsPerSecond != 0) {
      // With pacing, a 1000-byte datagram at 8,000,000 bits per second keeps the link busy for 1
      // ms, and the next datagram cannot be due before that.
      due = std::max(dueMs, linkFreeMs_);
      linkFreeMs_ = due + 1000.0 * 8.0 * static_cast<double>(outgoing.bytes.size()) /
                              static_cast<double>(options_.videoBitsPerSecond);
    }
    outlet_.Offer(place, std::move(outgoing), due);
    // The last datagram's paced time is when a stream that ends here releases its held swaps.
    lastDue = due;
    ++datagramsMade_;
  }

  nextSequence_ = static_cast<uint16_t>(nextSequence_ + datagrams.size());
  ++nextFrame_;
  ++framesMade_;
  // The clip continues after the unit just sent, so a jump to a key unit skips the units in
  // between.
  nextUnit_ = unitNumber + 1;
  if (nextUnit_ == clip_.units.size()) {
    nextUnit_ = 0;
    if (!options_.loop) {
      ended_ = true;
      outlet_.Finish(lastDue);
      record_->Line("end stream=video frames=" + std::to_string(framesMade_));
    }
  }
}
