// The decoder table's key-frame gate and the frame hand-over behind it, driven the way the
// core's video decoder thread drives them. The render thread is played by the test, which
// takes the waiting frame out where a case says so.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client_messages.h"
#include "client_window.h"
#include "frame_handover.h"
#include "log_file.h"
#include "log_fixture.h"
#include "video_decoder.h"
#include "video_units.h"

namespace {

// A frame whose bytes tell its number, so that a taken frame shows which one it was.
std::vector<uint8_t> FrameBytes(uint32_t number, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; i++) bytes[i] = static_cast<uint8_t>(number * 31 + i * 7);
  return bytes;
}

class VideoGateTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    g_firstIdrReceived = 1;  // past the stream's first key frame unless a case says otherwise
    g_waitingForIdr = 0;
    g_idrWaitDrops = 0;
    g_lastFrameNumber = 0;
    DiscardWaitingFrame();
    window_ = CreateWindowExW(0, L"STATIC", L"gate", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
    g_mainWnd = window_;
  }
  void TearDown() override {
    FreeTakenFrame(&taken_);
    g_mainWnd = nullptr;
    DestroyWindow(window_);
    LogFileTest::TearDown();
  }

  int Submit(uint32_t number, bool key, size_t length = 600) {
    std::vector<uint8_t> bytes = FrameBytes(number, length);
    TestUnit unit(number, key, bytes.data(), bytes.size());
    return g_clientDecoderCallbacks.submit(unit.get());
  }

  // The number of the frame taken out of the hand-over, or -1 when none waited.
  long Take() {
    if (TakeHandedOverFrame(&taken_) != TAKE_DONE) return -1;
    for (uint32_t n = 0; n < 4096; n++) {
      std::vector<uint8_t> bytes = FrameBytes(n, taken_.length);
      if (memcmp(bytes.data(), taken_.data, taken_.length) == 0) return n;
    }
    return -2;  // bytes of no frame
  }

  int BitrateNotices() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, window_, WM_CLIENT_NOTIFY, WM_CLIENT_NOTIFY, PM_REMOVE)) {
      EXPECT_EQ(msg.wParam, NOTIFY_OWN_BITRATE_SWITCH);
      EXPECT_EQ(msg.lParam, FIRST_FRAME_BITRATE_MBPS);
      count++;
    }
    return count;
  }

  HWND window_ = nullptr;
  TakenFrame taken_ = {};
};

TEST_F(VideoGateTest, StreamStartsOnlyAtAKeyFrameAndAsksForTheBitrateOnce) {
  g_firstIdrReceived = 0;
  EXPECT_EQ(Submit(1, false), -1);
  EXPECT_EQ(Submit(2, false), -1);
  EXPECT_EQ(Take(), -1);
  EXPECT_EQ(BitrateNotices(), 0);

  EXPECT_EQ(Submit(3, true), 0);
  EXPECT_EQ(Take(), 3);
  EXPECT_EQ(Submit(4, false), 0);
  EXPECT_EQ(Take(), 4);
  EXPECT_EQ(Submit(5, true), 0);
  EXPECT_EQ(Take(), 5);
  EXPECT_EQ(BitrateNotices(), 1);

  std::string log = CurrentLogContents();
  size_t refused = 0;
  const std::string line = "first frame is not an IDR frame, request an idr frame \r\n";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    refused++;
  }
  EXPECT_EQ(refused, 2u) << log;
  EXPECT_NE(log.find("recieve first IDR frame, video stream start \r\n"), std::string::npos);
  EXPECT_NE(log.find("auto change bitrate to default 6M\r\n"), std::string::npos);
}

// One step of the gate: the frame submitted, the result, and which frame the render thread
// then finds waiting (-1: none).
struct GateStep {
  uint32_t number;
  bool key;
  int result;
  long handedOver;
};

struct GateCase {
  const char* name;
  std::vector<GateStep> steps;
};

TEST_F(VideoGateTest, GapsAndWaitsFollowTheTable) {
  const GateCase cases[] = {
      {"one missing frame passes, two do not",
       {{10, true, 0, 10}, {12, false, 0, 12}, {15, false, -1, -1}, {16, false, 0, -1},
        {17, true, 0, 17}, {18, false, 0, 18}}},
      {"a key frame after a gap is refused as well; the next one is taken",
       {{10, true, 0, 10}, {13, true, -1, -1}, {14, true, 0, 14}}},
      {"an older frame number passes the gap test",
       {{10, true, 0, 10}, {7, false, 0, 7}, {8, false, 0, 8}}},
      {"the fifth drop of a wait asks again",
       {{10, true, 0, 10}, {20, false, -1, -1}, {21, false, 0, -1}, {22, false, 0, -1},
        {23, false, 0, -1}, {24, false, 0, -1}, {25, false, -1, -1}, {26, false, 0, -1},
        {27, true, 0, 27}}},
      {"drops left over from one wait count toward the next",
       {{10, true, 0, 10}, {20, false, -1, -1}, {21, false, 0, -1}, {22, false, 0, -1},
        {23, true, 0, 23}, {30, false, -1, -1}, {31, false, 0, -1}, {32, false, 0, -1},
        {33, false, -1, -1}, {34, true, 0, 34}}},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_waitingForIdr = 0;
    g_idrWaitDrops = 0;
    g_lastFrameNumber = 0;
    for (const GateStep& step : c.steps) {
      SCOPED_TRACE("frame " + std::to_string(step.number));
      EXPECT_EQ(Submit(step.number, step.key), step.result);
      EXPECT_EQ(Take(), step.handedOver);
    }
  }
  EXPECT_NE(CurrentLogContents().find("fame loss > 2 ,request idr frame \r\n"), std::string::npos);
}

TEST_F(VideoGateTest, FrameArrivingBeforeTheWaitingOneIsTakenAsksForAKeyFrame) {
  EXPECT_EQ(Submit(1, true), 0);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(Submit(2, false), 0);
  // The render thread is still busy: frame 2 waits, frame 3 would replace it.
  EXPECT_EQ(Submit(3, false), -1);
  EXPECT_EQ(g_waitingForIdr, 1);
  EXPECT_EQ(Submit(4, false), 0);  // dropped while the gate waits
  EXPECT_EQ(Take(), 2);           // the earlier frame is decoded, not lost
  EXPECT_EQ(Take(), -1);
  // A key frame needs nothing before it, so it may replace a frame still waiting.
  EXPECT_EQ(Submit(5, true), 0);
  EXPECT_EQ(Submit(6, true), 0);
  EXPECT_EQ(Take(), 6);
  EXPECT_EQ(Submit(7, false), 0);
  EXPECT_EQ(Take(), 7);
}

TEST_F(VideoGateTest, EveryDecoderOpeningWaitsForAKeyFrame) {
  EXPECT_EQ(Submit(1, true), 0);
  EXPECT_EQ(Take(), 1);
  RequireKeyFrame();
  EXPECT_EQ(Submit(2, false), -1);
  EXPECT_EQ(Submit(3, false), 0);
  EXPECT_EQ(Take(), -1);
  EXPECT_EQ(Submit(4, true), 0);
  EXPECT_EQ(Take(), 4);
  // A key frame right after the opening is simply taken.
  RequireKeyFrame();
  EXPECT_EQ(Submit(5, true), 0);
  EXPECT_EQ(Take(), 5);
  EXPECT_EQ(Submit(6, false), 0);
  EXPECT_EQ(Take(), 6);
}

TEST_F(VideoGateTest, FrameBufferGrowsUpToItsLimitAndRefusesLargerFrames) {
  const size_t kMiB = 1024 * 1024;
  std::vector<uint8_t> block(kMiB + 3);
  for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<uint8_t>(i % 251);
  struct SizeCase {
    size_t blocks;  // how often `block` is repeated
    size_t extra;   // bytes of `block` added once more
    int result;
    size_t bufferAfter;
  };
  const SizeCase cases[] = {
      {1, 0, 0, 2 * kMiB},               // 1 MiB + 3: past the first buffer
      {1, 500 * 1024, 0, 2 * kMiB},      // a 1.5 MB key frame
      {4, 0, 0, 8 * kMiB},               // about 4 MiB
      {7, 1024 * 1024 - 21, 0, 8 * kMiB},  // exactly 8 MiB
      {8, 0, -1, 8 * kMiB},              // past the limit
  };
  uint32_t number = 1;
  for (const SizeCase& c : cases) {
    size_t length = c.blocks * block.size() + c.extra;
    SCOPED_TRACE(std::to_string(length) + " bytes");
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    for (size_t b = 0; b < c.blocks; b++) bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.insert(bytes.end(), block.begin(), block.begin() + c.extra);
    TestUnit unit(number, true, bytes.data(), bytes.size(), 1000, 1);
    EXPECT_EQ(g_clientDecoderCallbacks.submit(unit.get()), c.result);
    EXPECT_EQ(g_frameBufferSize, c.bufferAfter);
    if (c.result == 0) {
      ASSERT_EQ(TakeHandedOverFrame(&taken_), TAKE_DONE);
      ASSERT_EQ(taken_.length, length);
      EXPECT_EQ(memcmp(taken_.data, bytes.data(), length), 0);
      for (size_t i = 0; i < TAKEN_FRAME_PADDING; i++) ASSERT_EQ(taken_.data[length + i], 0);
    } else {
      EXPECT_EQ(TakeHandedOverFrame(&taken_), TAKE_NOTHING);
      EXPECT_EQ(g_waitingForIdr, 1);
    }
    number++;
  }
  EXPECT_NE(CurrentLogContents().find("is over the frame buffer limit of 8388608 bytes"),
            std::string::npos);
}

// The submitting thread and the render thread meet only under the hand-over's lock: every
// frame taken is whole, frames are taken in order, and a frame that would replace one not
// yet taken is refused instead.
TEST_F(VideoGateTest, HandOverUnderLoadNeverMixesFrames) {
  const uint32_t kFrames = 3000;
  const long keyReplacedBefore = g_handOverStats.keyReplaced;
  std::atomic<bool> done{false};
  std::atomic<long> taken{0}, broken{0}, outOfOrder{0};
  std::thread renderer([&] {
    TakenFrame frame = {};
    uint32_t last = 0;
    for (;;) {
      bool finished = done.load();
      TakeResult result = TakeHandedOverFrame(&frame);
      if (result == TAKE_NOTHING) {
        if (finished) break;
        SwitchToThread();
        continue;
      }
      uint32_t number = 0;
      memcpy(&number, frame.data, 4);
      std::vector<uint8_t> expect = FrameBytes(number, frame.length);
      if (frame.length < 8 || memcmp(expect.data() + 4, frame.data + 4, frame.length - 4) != 0) {
        broken++;
      }
      if (number <= last) outOfOrder++;
      last = number;
      taken++;
    }
    FreeTakenFrame(&frame);
  });
  long accepted = 0, refused = 0;
  for (uint32_t n = 1; n <= kFrames; n++) {
    // Sizes cross the first buffer's size now and then, so the buffer is swapped under load.
    size_t length = (n % 97 == 0) ? 1100000 + n : 3000 + (n * 131) % 40000;
    std::vector<uint8_t> bytes = FrameBytes(n, length);
    memcpy(bytes.data(), &n, 4);
    TestUnit unit(n, n % 50 == 1, bytes.data(), bytes.size(), 1500, 1);
    int result = HandOverFrame(unit.get()) == HANDOVER_DONE ? 0 : -1;
    (result == 0 ? accepted : refused)++;
  }
  done = true;
  renderer.join();
  EXPECT_EQ(broken.load(), 0);
  EXPECT_EQ(outOfOrder.load(), 0);
  // Frames are lost only where a key frame replaced one still waiting.
  EXPECT_EQ(taken.load(), accepted - (g_handOverStats.keyReplaced - keyReplacedBefore));
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(accepted + refused, static_cast<long>(kFrames));
}

}  // namespace
