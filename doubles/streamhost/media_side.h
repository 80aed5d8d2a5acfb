// The double's media side: a UDP socket each for video and audio, the client's pings read
// from them, and the two streams sent to wherever the pings came from. A ping from another
// address is another client: its stream starts afresh (first numbers, first unit), as a new
// session's would. Runs on the thread that services the control side, between its ENet
// passes.
#pragma once

#include <winsock2.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "clip_index.h"
#include "host_record.h"
#include "media_audio.h"
#include "media_options.h"
#include "media_socket.h"
#include "media_video.h"
#include "opus_packets.h"

class MediaSide {
 public:
  MediaSide(const MediaOptions& options, HostRecord* record);

  // Reads the clip and the Opus packets the options name. False with *error set.
  bool Load(std::string* error);
  // Binds both sockets. False with *error set.
  bool Open(std::string* error);
  uint16_t VideoPort() const { return videoSocket_.Port(); }
  uint16_t AudioPort() const { return audioSocket_.Port(); }
  bool StreamsHevc() const { return video_ != nullptr && clip_.hevc; }

  void RequestKeyFrame();
  // Reads the pings waiting, then sends what is due.
  void Service();
  // Milliseconds from `nowMs` until something is due; `limit` when nothing is sooner.
  double MsUntilNextDue(double nowMs, double limit) const;
  // The sockets whose pings end a wait.
  std::vector<SOCKET> Sockets() const;

 private:
  // Records the pings waiting on `socket`; true when they name a client other than the one
  // the stream goes to, which becomes the stream's client.
  bool ReadPings(const char* stream, MediaSocket* socket);

  const MediaOptions& options_;
  HostRecord* record_;
  VideoClip clip_;
  OpusPackets opus_;
  MediaSocket videoSocket_;
  MediaSocket audioSocket_;
  std::unique_ptr<VideoSender> video_;
  std::unique_ptr<AudioSender> audio_;
};
