// The state a connection has when its media streams start (the socket layer, the request event
// of the control stream, the application's counter mutexes, the core's copies of the recording
// tables, a session token), a fake host on the loopback address, and the checks every test ends
// with: every stream stopped, every block freed exactly once.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fake_media_host.h"
#include "media_datagrams.h"
#include "media_socket.h"
#include "platform.h"

extern const char kTestToken[];  // 10 characters, as the handshake leaves it

class MediaStreamTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stages 5 and 9 with these decoder capabilities; waits for the first video ping so that
  // the host knows where to send.
  void StartVideo(int capabilities = 0);
  void StopVideo();
  // Stages 6 and 10, likewise.
  void StartAudio(int capabilities = 0);
  void StopAudio();

  // Sends the datagrams in order, in chunks of `chunk`: after each chunk the stream has dealt with
  // all of it and, with `drainQueue`, its decoder thread has taken everything queued, so that
  // neither the client's socket buffer nor the stream's queue can overflow however the threads
  // are scheduled. False on a send failure or when the stream stops taking datagrams.
  bool SendVideo(const std::vector<Bytes>& datagrams, bool drainQueue = true, size_t chunk = 16);
  bool SendAudio(const std::vector<Bytes>& datagrams, bool drainQueue = true, size_t chunk = 16);
  // Waits until the stream has dealt with everything sent so far.
  bool WaitVideoConsumed(DWORD milliseconds = 5000);
  bool WaitAudioConsumed(DWORD milliseconds = 5000);

  // IDR requests raised since the start (the depacketizer's and the loss path's log lines).
  int IdrRequests() const;
  int DroppedFrames() const;
  int NetflowBytes() const;

  FakeMediaHost host_;
  bool videoStarted_ = false;
  bool audioStarted_ = false;
  long videoSent_ = 0;
  long audioSent_ = 0;

 private:
  bool SendInChunks(MediaKind kind, const std::vector<Bytes>& datagrams, bool drainQueue,
                    size_t chunk);
  PlatformSeams savedPlatformSeams_;
  MediaSocketSeams savedSocketSeams_;
};

// One clip's units, loaded once per program.
const std::vector<AccessUnit>& H264Clip();
const std::vector<AccessUnit>& HevcClip();
