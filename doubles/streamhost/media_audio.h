// The audio stream: one Opus packet every 5 ms from the first ping on, each in one datagram
// with payload type 97, the sequence number rising by 1.
#pragma once

#include <stdint.h>

#include "host_record.h"
#include "media_options.h"
#include "media_outlet.h"
#include "media_socket.h"
#include "opus_packets.h"

class AudioSender {
 public:
  AudioSender(const OpusPackets& packets, const MediaOptions& options, HostRecord* record);

  // The first packet is due at `nowMs`; `nowUs` is the same moment on the counter, read
  // first, for the record.
  void Start(double nowMs, uint64_t nowUs);
  bool Started() const { return started_; }

  // Sends the packets due by `nowMs`.
  void Service(double nowMs, MediaSocket* socket);
  // When something is next due; false when nothing more will be.
  bool NextDue(double* dueMs) const;

 private:
  double PacketDueMs(uint64_t packet) const;
  void MakePacket(double dueMs);

  const OpusPackets& packets_;
  const MediaOptions& options_;
  HostRecord* record_;
  MediaOutlet outlet_;

  bool started_ = false;
  bool ended_ = false;
  double startMs_ = 0;
  uint64_t made_ = 0;
  size_t nextPacket_ = 0;
  uint16_t nextSequence_ = 0;
};
