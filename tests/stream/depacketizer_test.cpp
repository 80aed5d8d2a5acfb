// The depacketizer's frame handling: splitting of first packets, the wait for a key frame,
// lost frames across number wraps, queue overflow, refusals by the decoder, allocation
// failures and a shut-down queue. Every test ends with no fragment or unit left allocated.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection.h"
#include "control_requests.h"
#include "depacketizer.h"
#include "depacketizer_harness.h"
#include "dropped_frames.h"
#include "video_packet.h"

namespace {

// --- Splitting of a first packet that opens with a parameter set.

struct SplitCase {
  // Becomes the suffix of the instantiated test's name through the lambda at the end of
  // INSTANTIATE_TEST_SUITE_P, so it must be unique and use only characters a gtest name allows.
  const char* name;
  // This is the whole payload of frame 2's first packet; the spaces only group bytes for reading
  // and are ignored by FromHex.
  const char* firstPayload;                // hex
  // Only the first packet's fragments; the unit holds one more, the whole second packet, which the
  // test checks apart from these.
  std::vector<const char*> fragments;      // hex, in order
  // Parallel to fragments: bufferTypes[i] is the type expected for fragments[i].
  std::vector<uint32_t> bufferTypes;
  // Across the cases, 1 goes with a first packet that splits and 0 with one that stays whole.
  uint32_t frameType;
};

class DepacketizerSplitTest : public DepacketizerTest,
                              public ::testing::WithParamInterface<SplitCase> {};

// Frame 2 is fed by hand as exactly two packets, so the first packet's split and the second
// packet's handling can be told apart in the single unit they make.
TEST_P(DepacketizerSplitTest, FirstPacketSplitsIntoTypedFragments) {
  const SplitCase& split = GetParam();
  // A key frame first, so that frames without a key NAL are handed on too.
  FeedFrame(1, KeyFrame(0x11));
  // Discards the key frame's unit so the next take sees only frame 2.
  TakeQueuedUnits();

  // The first packet as given, then a second packet full of start codes that must not split.
  Bytes second = FromHex("00000001 67 aa 000001 65 bb");
  Bytes first = VideoPacket(2, kFlagsFirst, FromHex(split.firstPayload));
  Bytes last = VideoPacket(2, kFlagsLast, second);
  // The last argument is the arrival time; 7 and 8 differ so the unit's arrivalTime shows which
  // packet it was taken from.
  ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 7);
  ProcessVideoPayload(last.data(), static_cast<int>(last.size()), 8);

  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  const UnitCopy& unit = out[0];
  // For example, the H.264 case expects 3 fragments from the first packet plus 1 for the second,
  // so 4 in all.
  ASSERT_EQ(split.fragments.size() + 1, unit.fragments.size());
  // Sum of the first packet's fragment sizes; in the H.264 case 7 + 6 + 6 = 19.
  uint32_t total = 0;
  for (size_t i = 0; i < split.fragments.size(); i++) {
    // Both sides go through hex so that a mismatch prints readable bytes, and FromHex removes the
    // spaces of the expectation.
    EXPECT_EQ(ToHex(FromHex(split.fragments[i])), ToHex(unit.fragments[i])) << "fragment " << i;
    EXPECT_EQ(split.bufferTypes[i], unit.bufferTypes[i]) << "fragment " << i;
    total += static_cast<uint32_t>(unit.fragments[i].size());
  }
  EXPECT_EQ(ToHex(second), ToHex(unit.fragments.back()));
  EXPECT_EQ(BUFFER_TYPE_SPS, unit.bufferTypes.back()) << "whole later packets are classified too";
  // Bytes between fragments belong to none, so totalLength is only the kept bytes: 19 plus the
  // second packet's 11 gives 30 in the H.264 case.
  EXPECT_EQ(total + second.size(), unit.totalLength);
  EXPECT_EQ(split.frameType, unit.frameType);
  EXPECT_EQ(7u, unit.arrivalTime) << "the first packet's arrival";
}

// Each SplitCase runs the test above once, named by the lambda below instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DepacketizerSplitTest,
    ::testing::Values(
        SplitCase{"H264ParameterSetsAndSlice",
                  "00000001 67 4d 40  00000001 68 eb  000001 65 88 84",
                  {"00000001 67 4d 40", "00000001 68 eb", "000001 65 88 84"},
                  {BUFFER_TYPE_SPS, BUFFER_TYPE_PPS, BUFFER_TYPE_PICDATA},
                  1},
        SplitCase{"HevcParameterSetsAndIdr",
                  "00000001 40 01 0c  00000001 42 01 01  00000001 44 01 c1  00000001 28 01 af",
                  {"00000001 40 01 0c", "00000001 42 01 01", "00000001 44 01 c1",
                   "00000001 28 01 af"},
                  {BUFFER_TYPE_VPS, BUFFER_TYPE_SPS, BUFFER_TYPE_PPS, BUFFER_TYPE_PICDATA},
                  1},
        SplitCase{"ZeroBytesBeforeAStartCodeBelongToNoFragment",
                  "00000001 67 aa 00 00 00 00  00000001 68 bb 00  00000001 06 05",
                  {"00000001 67 aa", "00000001 68 bb", "00000001 06 05"},
                  {BUFFER_TYPE_SPS, BUFFER_TYPE_PPS, BUFFER_TYPE_PICDATA},
                  1},
        SplitCase{"ThreeZerosThenDataEndTheFragment",
                  "00000001 67 aa 000000 cc dd  000001 65 ee",
                  {"00000001 67 aa", "000001 65 ee"},
                  {BUFFER_TYPE_SPS, BUFFER_TYPE_PICDATA},
                  1},
        SplitCase{"StartCodeAtTheVeryEnd",
                  "00000001 67 aa 00000001",
                  {"00000001 67 aa", "00000001"},
                  {BUFFER_TYPE_SPS, BUFFER_TYPE_PICDATA},
                  1},
        SplitCase{"ThreeByteStartCodeIsNotSplit",
                  "000001 67 aa 00000001 68 bb",
                  {"000001 67 aa 00000001 68 bb"},
                  {BUFFER_TYPE_PICDATA},
                  0},
        SplitCase{"SliceFirstIsNotSplit",
                  "00000001 41 9a 00000001 67 aa",
                  {"00000001 41 9a 00000001 67 aa"},
                  {BUFFER_TYPE_PICDATA},
                  0}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// A flags-5 start packet carries 8 more header bytes: they are not payload.
TEST_F(DepacketizerTest, ExtendedStartPacketSkipsItsExtraHeader) {
  Bytes payload = KeyFrame(0x21);
  Bytes first = VideoPacket(1, kFlagsFirst, payload);
  // Confirms the helper wrote the longer 24-byte header, so the test really checks that those
  // extra bytes are skipped.
  ASSERT_EQ(24u + payload.size(), first.size());
  Bytes last = VideoPacket(1, kFlagsLast, PredictedFrame(0x22));
  ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 0);
  ProcessVideoPayload(last.data(), static_cast<int>(last.size()), 0);
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  // The unit must be the two payloads back to back; any header byte that slipped in would show in
  // the hex.
  Bytes expected = payload;
  Bytes tail = PredictedFrame(0x22);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(ToHex(expected), ToHex(out[0].Joined()));
  // The joined payload opens with KeyFrame bytes, and that makes the unit a key frame even though
  // its last packet is predicted data.
  EXPECT_EQ(1u, out[0].frameType);
}

// --- Key-frame wait and lost frames.

TEST_F(DepacketizerTest, FramesBeforeTheFirstKeyFrameAreDroppedAndCounted) {
  // No key frame has come yet, so each predicted frame is dropped; four drops in a row stay below
  // the limit.
  for (uint32_t frame = 1; frame <= 4; frame++) FeedFrame(frame, PredictedFrame(0x30));
  EXPECT_EQ(4, DroppedFrameCount());
  EXPECT_FALSE(TakeIdrRequest()) << "no request at the start itself";

  // The fifth consecutive drop reaches the limit: one log line and one IDR request, and the test
  // checks both.
  FeedFrame(5, PredictedFrame(0x30));
  EXPECT_EQ(1, CountCoreLog("Reached consecutive drop limit\n"));
  EXPECT_TRUE(TakeIdrRequest()) << "the fifth drop in a row asks for one";
  EXPECT_EQ(1, CountCoreLog("idrFrameRequired 3 \n"));

  FeedFrame(6, KeyFrame(0x31), 6);  // a key frame over several packets
  // The key frame ends the wait, and the predicted frame right after it is handed on too.
  FeedFrame(7, PredictedFrame(0x32));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(6u, out[0].frameNumber);
  EXPECT_EQ(1u, out[0].frameType);
  EXPECT_EQ(ToHex(KeyFrame(0x31)), ToHex(out[0].Joined()));
  EXPECT_EQ(7u, out[1].frameNumber);
  EXPECT_EQ(0u, out[1].frameType);
  // Still five: the two frames handed on added no drops.
  EXPECT_EQ(5, DroppedFrameCount());
  // With no loss after the key frame, the last good frame and the last seen frame are both the
  // newest one fed.
  EXPECT_EQ(7, g_lastGoodFrameNumber);
  EXPECT_EQ(7, g_lastSeenFrameNumber);
  EXPECT_EQ(0, g_videoDepacketizer.consecutiveDrops) << "handing on a unit resets the run";
}

TEST_F(DepacketizerTest, LostFramesRequestAnIdrFrameAndDropUntilTheNextKeyFrame) {
  FeedFrame(1, KeyFrame(0x40));
  FeedFrame(2, PredictedFrame(0x41));
  ASSERT_EQ(2u, TakeQueuedUnits().size());

  FeedFrame(4, PredictedFrame(0x43), 4);  // frame 3 never came
  EXPECT_EQ(1, CountCoreLog("Network dropped an entire frame\n"));
  EXPECT_TRUE(TakeIdrRequest()) << "requested at the end of the frame that showed the gap";
  // Frame 5 follows 4 without a gap, but the depacketizer still waits for a key frame, so it is
  // dropped and no second request is made.
  FeedFrame(5, PredictedFrame(0x44));
  EXPECT_TRUE(TakeQueuedUnits().empty());
  // Frames 4 and 5.
  EXPECT_EQ(2, DroppedFrameCount());
  EXPECT_FALSE(TakeIdrRequest());

  // The key frame ends the wait and becomes the last good frame.
  FeedFrame(6, KeyFrame(0x45));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(6u, out[0].frameNumber);
  EXPECT_EQ(6, g_lastGoodFrameNumber);
}

TEST_F(DepacketizerTest, KeyFrameAfterAGapIsHandedOnWithoutARequest) {
  FeedFrame(1, KeyFrame(0x50));
  TakeQueuedUnits();
  // Frames 2 to 8 never arrive; the gap is logged once, but frame 9 is a key frame, so it is
  // handed on.
  FeedFrame(9, KeyFrame(0x51));
  EXPECT_EQ(1, CountCoreLog("Network dropped an entire frame\n"));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(9u, out[0].frameNumber);
  EXPECT_FALSE(TakeIdrRequest()) << "the key NAL settles the loss";
}

// Each case is a run of frame numbers around the 16-bit, signed 32-bit or unsigned 32-bit
// boundary, checked for gaps that are found or wrongly reported.
struct NumberCase {
  const char* name;
  std::vector<uint32_t> frames;  // a key frame first, then predicted frames
  int losses;                    // "Network dropped an entire frame" after the key frame
  int handedOn;                  // units that reach the queue, the key frame included
};

class DepacketizerNumberTest : public DepacketizerTest,
                               public ::testing::WithParamInterface<NumberCase> {};

TEST_P(DepacketizerNumberTest, GapsAreFoundAcrossEveryWrap) {
  const NumberCase& numbers = GetParam();
  // The first number is fed as a key frame so that the later predicted frames are not held back by
  // the key-frame wait.
  FeedFrame(numbers.frames[0], KeyFrame(0x60));
  // Clears the log so that only losses among the later frames are counted.
  ClearCoreLog();
  for (size_t i = 1; i < numbers.frames.size(); i++) FeedFrame(numbers.frames[i], PredictedFrame(0x61));
  EXPECT_EQ(numbers.losses, CountCoreLog("Network dropped an entire frame\n"));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  // Units stop at the first gap, because the frame that shows the loss and every frame after it
  // wait for a key frame; handedOn is therefore the index of that frame.
  ASSERT_EQ(static_cast<size_t>(numbers.handedOn), out.size());
  for (int i = 0; i < numbers.handedOn; i++) EXPECT_EQ(numbers.frames[i], out[i].frameNumber);
  // The last good frame is the last one handed on, e.g. 0xFFFFFFFF in GapAt32BitWrap, where frames
  // 1 and 2 were dropped.
  EXPECT_EQ(static_cast<int>(numbers.frames[numbers.handedOn - 1]), g_lastGoodFrameNumber);
}

// In Through32BitWrap, 0 after 0xFFFFFFFF counts as the next frame, so all five are handed on. In
// LateFramePassesUnnoticed, 9 after 11 is neither logged as lost nor dropped.
INSTANTIATE_TEST_SUITE_P(
    Wraps, DepacketizerNumberTest,
    ::testing::Values(
        NumberCase{"Through32BitWrap", {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u, 2u}, 0, 5},
        NumberCase{"GapAt32BitWrap", {0xFFFFFFFEu, 0xFFFFFFFFu, 1u, 2u}, 1, 2},
        NumberCase{"GapJustBefore32BitWrap", {0xFFFFFFFDu, 0xFFFFFFFFu, 0u}, 1, 1},
        NumberCase{"ThroughSignBoundary", {0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u}, 0, 4},
        NumberCase{"GapAtSignBoundary", {0x7FFFFFFFu, 0x80000001u}, 1, 1},
        NumberCase{"Through16BitWrap", {65534u, 65535u, 65536u, 65537u}, 0, 4},
        NumberCase{"GapAt16BitWrap", {65535u, 65537u}, 1, 1},
        NumberCase{"LateFramePassesUnnoticed", {10u, 11u, 9u}, 0, 3}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// --- Queue overflow and refusals by the decoder.

TEST_F(DepacketizerTest, FullQueueIsFlushedWithOneIdrRequestAndNothingLeaks) {
  FeedFrame(1, KeyFrame(0x70));
  // Nothing takes units off the queue, so the key frame and these predicted frames fill it exactly
  // to its bound.
  for (uint32_t frame = 2; frame <= DECODE_UNIT_QUEUE_BOUND; frame++) {
    FeedFrame(frame, PredictedFrame(0x71), 3);
  }
  ASSERT_EQ(DECODE_UNIT_QUEUE_BOUND, g_decodeUnitQueue.size);
  EXPECT_FALSE(TakeIdrRequest());
  // The blocks held now are those of the queued units; the message below reports how many, if any
  // are left after the flush.
  long heldByQueue = LiveBlocks();

  // This frame finds the queue full: every queued unit is freed, the queue is emptied, and a
  // single IDR request goes out.
  FeedFrame(16, PredictedFrame(0x72), 3);
  EXPECT_EQ(1, CountCoreLog("Video decode unit queue overflow\n"));
  EXPECT_EQ(0, g_decodeUnitQueue.size);
  EXPECT_EQ(0, LiveBlocks()) << "all " << heldByQueue << " blocks of the queued units freed";
  EXPECT_TRUE(TakeIdrRequest());
  EXPECT_EQ(1, CountCoreLog("idrFrameRequired 3 \n"));
  // The data event is left unsignalled with the flush, so a decoder waiting on it does not wake up
  // to an empty queue.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(g_decodeUnitQueue.containsDataEvent, 0));

  // After the flush the depacketizer waits for a key frame again, so this predicted frame is
  // dropped.
  FeedFrame(17, PredictedFrame(0x73));
  EXPECT_TRUE(TakeQueuedUnits().empty()) << "waiting for a key frame after the flush";
  FeedFrame(18, KeyFrame(0x74));
  ASSERT_EQ(1u, TakeQueuedUnits().size());
}

TEST_F(DepacketizerTest, RefusalByTheDecoderFlushesAndWaitsForAKeyFrame) {
  FeedFrame(1, KeyFrame(0x80));
  FeedFrame(2, PredictedFrame(0x81));
  FeedFrame(3, PredictedFrame(0x82));
  ASSERT_EQ(3, g_decodeUnitQueue.size);

  // Called as a decoder does when it refuses a unit: the queue is flushed, its blocks are freed
  // and a key frame is requested.
  RequestKeyFrameForDecoder();
  EXPECT_EQ(0, g_decodeUnitQueue.size);
  EXPECT_EQ(0, LiveBlocks());
  EXPECT_TRUE(TakeIdrRequest());

  FeedFrame(4, PredictedFrame(0x83));
  EXPECT_TRUE(TakeQueuedUnits().empty());
  FeedFrame(5, KeyFrame(0x84));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(5u, out[0].frameNumber);
}

// A refusal that arrives while a frame is being gathered drops that frame too.
TEST_F(DepacketizerTest, RefusalDuringAFrameDropsTheFrameBeingGathered) {
  FeedFrame(1, KeyFrame(0x90));
  TakeQueuedUnits();
  Bytes first = VideoPacket(2, kFlagsFirst, PredictedFrame(0x91));
  Bytes last = VideoPacket(2, kFlagsLast, PredictedFrame(0x92));
  ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 0);
  // The refusal lands between the frame's first and last packet; the last packet must not complete
  // a unit from the fragments gathered before it.
  RequestKeyFrameForDecoder();
  ProcessVideoPayload(last.data(), static_cast<int>(last.size()), 0);
  EXPECT_TRUE(TakeQueuedUnits().empty());
  // Only frame 2 counts, since frame 1 was handed on.
  EXPECT_EQ(1, DroppedFrameCount());
}

// With direct submission the receive thread calls submit itself and frees the unit after it.
int g_submitResult;
// Copies are kept because the unit is freed as soon as submit returns.
std::vector<UnitCopy> g_submitted;
// Records a copy of each unit and returns whatever g_submitResult holds, so a test chooses whether
// submission succeeds (0) or fails (-1).
int RecordingSubmit(DecodeUnit* unit) {
  g_submitted.push_back(CopyUnit(unit));
  return g_submitResult;
}

TEST_F(DepacketizerTest, DirectSubmissionHandsOnOnTheReceiveThread) {
  // Set before the callback and the first frame, since the capability decides whether units go to
  // the queue or straight to submit.
  InitWithCapabilities(CAPABILITY_DIRECT_SUBMIT);
  g_decoderCallbacks.submit = RecordingSubmit;
  g_submitted.clear();
  g_submitResult = 0;
  FeedFrame(1, KeyFrame(0xA0));
  ASSERT_EQ(1u, g_submitted.size());
  EXPECT_EQ(ToHex(KeyFrame(0xA0)), ToHex(g_submitted[0].Joined()));
  EXPECT_EQ(0, LiveBlocks()) << "freed as soon as submit returned";

  // A negative result is handled as a refusal: logged and turned into an IDR request, and the unit
  // is freed all the same.
  g_submitResult = -1;
  FeedFrame(2, PredictedFrame(0xA1));
  EXPECT_EQ(1, CountCoreLog("Requesting IDR frame on behalf of DR\n"));
  EXPECT_TRUE(TakeIdrRequest());
  EXPECT_EQ(0, LiveBlocks());
}

// --- Allocation failures and a shut-down queue: nothing is kept that nobody will free, and no
// fragment of a lost frame joins the next one.

TEST_F(DepacketizerTest, FragmentThatCannotBeAllocatedDropsItsFrame) {
  FeedFrame(1, KeyFrame(0xB0));
  TakeQueuedUnits();
  RefuseAllocationAfter(1);  // the second packet's fragment
  // Three packets, so the frame gets a hole after its first fragment while its later packets still
  // arrive.
  FeedFrame(2, PredictedFrame(0xB1), 3);
  EXPECT_TRUE(TakeQueuedUnits().empty()) << "a frame with a hole must not reach the decoder";
  EXPECT_EQ(1, DroppedFrameCount());
  // The drop also started a key-frame wait, which this key frame ends.
  FeedFrame(3, KeyFrame(0xB2));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(ToHex(KeyFrame(0xB2)), ToHex(out[0].Joined()));
}

TEST_F(DepacketizerTest, FragmentRefusedDuringTheSplitIsNotUndoneByALaterKeyNal) {
  RefuseAllocationAfter(0);  // the SPS fragment of the key frame
  // The refused fragment keeps the whole frame dropped, even though key data later in the same
  // frame still reaches the depacketizer.
  FeedFrame(1, KeyFrame(0xB8));
  EXPECT_TRUE(TakeQueuedUnits().empty());
  EXPECT_EQ(1, DroppedFrameCount());
}

TEST_F(DepacketizerTest, UnitThatCannotBeAllocatedDoesNotJoinItsFragmentsToTheNextFrame) {
  FeedFrame(1, KeyFrame(0xC0));
  TakeQueuedUnits();
  RefuseAllocationAfter(1);  // one fragment, then the unit
  FeedFrame(2, PredictedFrame(0xC1));
  EXPECT_TRUE(TakeQueuedUnits().empty());
  // The one fragment that was allocated is freed with the dropped frame instead of being kept for
  // frame 3.
  EXPECT_EQ(0, LiveBlocks());
  EXPECT_EQ(1, DroppedFrameCount());

  FeedFrame(3, KeyFrame(0xC2));
  std::vector<UnitCopy> out = TakeQueuedUnits();
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(ToHex(KeyFrame(0xC2)), ToHex(out[0].Joined())) << "only its own bytes";
}

TEST_F(DepacketizerTest, UnitOfferedToAShutDownQueueIsFreedAtOnce) {
  // Shut down before any frame arrives, so handing on frame 1 fails.
  ShutdownDecodeUnitQueue();
  FeedFrame(1, KeyFrame(0xD0));
  EXPECT_EQ(0, LiveBlocks());
  EXPECT_EQ(0, g_decodeUnitQueue.size);
  EXPECT_EQ(0, g_lastGoodFrameNumber) << "nothing was handed on";
}

TEST_F(DepacketizerTest, CleanupFreesQueuedUnitsAndAnUnfinishedFrame) {
  FeedFrame(1, KeyFrame(0xE0));
  FeedFrame(2, PredictedFrame(0xE1));
  // Frame 3 gets only its first packet, so its fragment is still held by the depacketizer when
  // cleanup runs.
  Bytes first = VideoPacket(3, kFlagsFirst, PredictedFrame(0xE2));
  ProcessVideoPayload(first.data(), static_cast<int>(first.size()), 0);
  EXPECT_GT(LiveBlocks(), 0);
  CleanupVideoDepacketizer();
  EXPECT_EQ(0, LiveBlocks());
  // Cleanup also tears the queue down, leaving its mutex handle null.
  EXPECT_EQ(nullptr, g_decodeUnitQueue.mutex);
}

// Without a dropped-frame mutex (the application has not made it yet) nothing is counted and
// nothing waits.
TEST_F(DepacketizerTest, DropsAreNotCountedBeforeTheApplicationMadeItsMutex) {
  // Saved and put back within the test so that later frames and later tests count drops again.
  HANDLE mutex = g_droppedFrameMutex;
  g_droppedFrameMutex = nullptr;
  // Dropped, since no key frame has come yet, but with no mutex the drop is not counted.
  FeedFrame(1, PredictedFrame(0xF0));
  g_droppedFrameMutex = mutex;
  EXPECT_EQ(0, DroppedFrameCount());
  // The mutex is back, so this drop counts.
  FeedFrame(2, PredictedFrame(0xF1));
  EXPECT_EQ(1, DroppedFrameCount());
}

}  // namespace
