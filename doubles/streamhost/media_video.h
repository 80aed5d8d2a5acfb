// The video stream: the clip's access units one per frame at the chosen rate, each cut into
// datagrams, from the first ping on. A key-frame request makes the next frame the clip's
// next key unit; frame and sequence numbers go on rising across jumps and loops.
#pragma once

#include <stdint.h>

#include "clip_index.h"
#include "host_record.h"
#include "media_options.h"
#include "media_outlet.h"
#include "media_socket.h"

class VideoSender {
 public:
  VideoSender(const VideoClip& clip, const MediaOptions& options, HostRecord* record);

  // The first frame is due at `nowMs`; `nowUs` is the same moment on the counter, read
  // first, for the record.
  void Start(double nowMs, uint64_t nowUs);
  bool Started() const { return started_; }
  void RequestKeyFrame();

  // Makes the frames due by `nowMs` and sends the datagrams due.
  void Service(double nowMs, MediaSocket* socket);
  // When something is next due; false when nothing more will be.
  bool NextDue(double* dueMs) const;

 private:
  double FrameDueMs(uint64_t frame) const;
  void MakeFrame(double dueMs);

  const VideoClip& clip_;
  const MediaOptions& options_;
  HostRecord* record_;
  MediaOutlet outlet_;

  bool started_ = false;
  bool ended_ = false;
  bool keyRequested_ = false;
  double startMs_ = 0;
  uint64_t framesMade_ = 0;
  uint64_t datagramsMade_ = 0;
  size_t nextUnit_ = 0;
  uint32_t nextFrame_ = 0;
  uint16_t nextSequence_ = 0;
  double linkFreeMs_ = 0;  // pacing: when the previous datagram has left at the set rate
};
