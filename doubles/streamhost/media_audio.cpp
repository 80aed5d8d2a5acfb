/*
 * Paces Opus packets into RTP datagrams on a 5 ms schedule counted from Start. Each datagram goes
 * through a MediaOutlet, which applies audio impairments and holds it until due. The caller
 * alternates Service with NextDue.
 */
#include "media_audio.h"

#include "rtp_datagrams.h"

namespace {

const double kPacketMs = 5;
// As for video: after a stall the schedule starts again from now, without a burst.
const double kLongestLagMs = 100;

}  // namespace

AudioSender::AudioSender(const OpusPackets& packets, const MediaOptions& options,
                         HostRecord* record)
    : packets_(packets),
      options_(options),
      record_(record),
      outlet_("audio", RTP_HEADER_LENGTH, options.audioImpairments, record),
      nextSequence_(options.audioFirstSequence) {}

void AudioSender::Start(double nowMs, uint64_t nowUs) {
  record_->Line("start stream=audio us=" + std::to_string(nowUs));
  started_ = true;
  startMs_ = nowMs;
}

double AudioSender::PacketDueMs(uint64_t packet) const {
  return startMs_ + kPacketMs * static_cast<double>(packet);
}

void AudioSender::Service(double nowMs, MediaSocket* socket) {
  if (!started_) return;
  // After a lag of over 100 ms the schedule shifts so the next packet is due now. Packet 10 from
  // start 0 is due at 50; at now 300, startMs_ becomes 250.
  if (!ended_ && nowMs - PacketDueMs(made_) > kLongestLagMs) {
    record_->Line("behind stream=audio ms=" +
                  std::to_string(static_cast<long long>(nowMs - PacketDueMs(made_))));
    startMs_ = nowMs - kPacketMs * static_cast<double>(made_);
  }
  while (!ended_ && PacketDueMs(made_) <= nowMs) MakePacket(PacketDueMs(made_));
  outlet_.SendDue(nowMs, socket);
}

bool AudioSender::NextDue(double* dueMs) const {
  if (!started_) return false;
  bool any = outlet_.NextDue(dueMs);
  if (!ended_) {
    double packetDue = PacketDueMs(made_);
    if (!any || packetDue < *dueMs) *dueMs = packetDue;
    any = true;
  }
  return any;
}

void AudioSender::MakePacket(double dueMs) {
  DatagramPlace place;
  place.index = made_;
  Outgoing outgoing;
  outgoing.bytes = AudioDatagramOf(
      nextSequence_, static_cast<uint32_t>(made_ * rtp_wire::kAudioSamplesPerPacket),
      packets_[nextPacket_]);
  outgoing.fields = "index=" + std::to_string(made_) + " seq=" + std::to_string(nextSequence_) +
                    " packet=" + std::to_string(nextPacket_);
  outlet_.Offer(place, std::move(outgoing), dueMs);

  ++made_;
  ++nextSequence_;
  if (++nextPacket_ == packets_.size()) {
    nextPacket_ = 0;
    // Without loop the stream ends at the list's end and the outlet is finished.
    if (!options_.loop) {
      ended_ = true;
      outlet_.Finish(dueMs);
      record_->Line("end stream=audio packets=" + std::to_string(made_));
    }
  }
}
