// Test harness of the depacketizer: every fragment and unit allocation is counted through the
// depacketizer's memory table (so a test can end with zero live blocks and see double frees),
// allocations can be refused, log texts are recorded, and packets are built byte by byte.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_log_recorder.h"
#include "decode_unit.h"

typedef std::vector<uint8_t> Bytes;

// --- Counting memory.
void UseCountingMemory();
void UseDefaultMemory();
long LiveBlocks();
// Frees of blocks that were not live (double frees, foreign pointers).
long BadReleases();
// The allocation after `succeeding` more successful ones fails; -1 refuses none.
void RefuseAllocationAfter(int succeeding);


// --- Packets: the video header (frame number, flags), the 8 extra header bytes of a flags-5
// start packet, then the payload.
const uint8_t kFlagsFirst = 5;   // start of frame, 8 more header bytes
const uint8_t kFlagsMiddle = 1;
const uint8_t kFlagsLast = 3;    // end of frame
const uint8_t kFlagsOnly = 6;    // start and end
Bytes VideoPacket(uint32_t frameNumber, uint8_t flags, const Bytes& payload);

// The flags of packet `index` of `count`: kFlagsOnly alone, else first/middle/last. With
// `plainFlags` the bare bits 4, 0 and 2 (and 6) are used instead, without the extra header.
uint8_t PacketFlags(int index, int count, bool plainFlags);

// Cuts `unit` into payloads of at most `chunk` bytes and feeds them as one frame.
void FeedFrame(uint32_t frameNumber, const Bytes& unit, size_t chunk = 1008,
               bool plainFlags = false, uint64_t arrivalTime = 0);

// A small H.264 frame: an SPS/PPS/IDR key frame or a P slice, each with a recognisable byte.
Bytes KeyFrame(uint8_t tag);
Bytes PredictedFrame(uint8_t tag);

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

// --- What came out.
struct UnitCopy {
  uint32_t frameNumber;
  uint32_t frameType;
  uint64_t arrivalTime;
  uint32_t totalLength;
  std::vector<Bytes> fragments;
  std::vector<uint32_t> bufferTypes;
  Bytes Joined() const;
};
UnitCopy CopyUnit(const DecodeUnit* unit);
// Takes every queued unit, copies it and frees it.
std::vector<UnitCopy> TakeQueuedUnits();

// 1 when an IDR frame was requested since the last call (flag and event), then clears both.
bool TakeIdrRequest();

int DroppedFrameCount();

// Sets up the state a connection has when the video stream starts: the request event, the
// dropped-frame mutex, the depacketizer with its queue; tears it down and checks that every
// allocation was given back exactly once.
class DepacketizerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void InitWithCapabilities(int capabilities);
};
