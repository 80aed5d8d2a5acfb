// Set-up shared by the tests of the double's media side: the host under test, a fake
// client's UDP socket, and the check of a run of video datagrams as the client receives it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media_client.h"
#include "received_media.h"
#include "streamhost_fixture.h"

class StreamHostMediaTest : public StreamHostTest {
 protected:
  static void OpenClient(MediaClient* client) {
    std::string error;
    ASSERT_TRUE(client->Open(&error)) << error;
  }

  static void LoadClip(const wchar_t* clip, const wchar_t* index, FixtureClip* loaded) {
    ASSERT_TRUE(LoadFixtureClip(clip, index, loaded)) << "fixture missing beside the test";
  }
};

// Video datagrams as received, grouped into frames.
struct VideoRun {
  std::vector<RtpView> views;
  std::vector<uint32_t> frames;          // in the order they began
  std::map<uint32_t, Bytes> payloads;    // each frame's payloads joined
};

struct VideoRunRules {
  uint32_t timestampStep = 0;  // 90000 / fps
  bool flags5 = false;         // first datagrams of longer frames carry flags 5
};

// Checks every datagram's headers against the ones before it (sequence and frame numbers
// rising by one, flags and marker bit, sizes) and joins the payloads by frame. The run must
// be complete and in order: no impairments.
void CheckVideoRun(const std::vector<Bytes>& datagrams, const VideoRunRules& rules, VideoRun* run);

// Sends of one stream in the record, in the order they left.
std::vector<RecordLine> SendsOf(const std::vector<RecordLine>& record, const std::string& stream);
