// The decoder table's key-frame gate and the frame hand-over behind it, driven the way the
// core's video decoder thread drives them. The render thread is played by the test, which
// takes the waiting frame out where a case says so.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "launcher_notice.h"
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
 public:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    g_firstIdrReceived = 1;  // past the stream's first key frame unless a case says otherwise
    g_waitingForIdr = 0;
    g_idrWaitDrops = 0;
    g_lastFrameNumber = 0;
    SetRenderThreadTaking(true);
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

  int SubmitFromThread(uint32_t number, bool key) { return Submit(number, key); }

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
      {"a key frame after a gap is taken: it needs nothing before it",
       {{10, true, 0, 10}, {13, true, 0, 13}, {14, false, 0, 14}}},
      {"the key frame that answers a gap's request ends the wait",
       {{10, true, 0, 10}, {14, false, -1, -1}, {15, false, 0, -1}, {19, true, 0, 19},
        {20, false, 0, 20}}},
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

// The core's video decoder thread, played by a thread of the test: it submits a frame and
// notes when the submit returned.
class Submitter {
 public:
  Submitter(VideoGateTest* test, uint32_t number, bool key)
      : thread_([this, test, number, key] {
          result_ = test->SubmitFromThread(number, key);
          done_ = true;
        }) {}
  ~Submitter() { thread_.join(); }
  bool Done() const { return done_; }
  int Result() const { return result_; }
  // True when the submit returns within `ms`. A submit that must return is given 10 s: the fault
  // is a wait that never ends, and a loaded machine may be slow to run the thread.
  bool ReturnsWithin(DWORD ms) {
    DWORD start = GetTickCount();
    while (!done_ && GetTickCount() - start < ms) Sleep(1);
    return done_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> result_{99};
  std::thread thread_;
};

TEST_F(VideoGateTest, FrameArrivingBeforeTheWaitingOneIsTakenWaitsForIt) {
  EXPECT_EQ(Submit(1, true), 0);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(Submit(2, false), 0);
  // The render thread is still busy with frame 2: frame 3 waits for it, however long.
  {
    Submitter third(this, 3, false);
    EXPECT_FALSE(third.ReturnsWithin(3 * HANDOVER_WAIT_SLICE_MS + 30)) << "did not wait";
    EXPECT_EQ(Take(), 2);
    ASSERT_TRUE(third.ReturnsWithin(10000));
    EXPECT_EQ(third.Result(), 0);
  }
  EXPECT_EQ(Take(), 3);
  // A key frame waits as well: nothing is ever replaced while a render thread takes frames.
  EXPECT_EQ(Submit(4, false), 0);
  {
    Submitter fifth(this, 5, true);
    EXPECT_FALSE(fifth.ReturnsWithin(60));
    EXPECT_EQ(Take(), 4);
    ASSERT_TRUE(fifth.ReturnsWithin(10000));
  }
  EXPECT_EQ(Take(), 5);
  EXPECT_EQ(g_waitingForIdr, 0);
  EXPECT_EQ(CurrentLogContents().find("request an idr frame"), std::string::npos)
      << CurrentLogContents();
}

TEST_F(VideoGateTest, WaitEndsWhenNoRenderThreadTakesFrames) {
  const long replacedBefore = g_handOverStats.replaced;
  EXPECT_EQ(Submit(1, true), 0);
  EXPECT_EQ(Take(), 1);
  EXPECT_EQ(Submit(2, false), 0);
  {
    Submitter third(this, 3, false);
    EXPECT_FALSE(third.ReturnsWithin(60));
    // The render thread stops (shut-down, the core's stop, a rebuild): the waiting submit
    // hands its frame over at once, in place of the one not taken.
    SetRenderThreadTaking(false);
    ASSERT_TRUE(third.ReturnsWithin(10000));
    EXPECT_EQ(third.Result(), 0);
  }
  EXPECT_EQ(Submit(4, false), 0);  // no waiting at all now
  EXPECT_EQ(Take(), 4);
  EXPECT_EQ(g_handOverStats.replaced - replacedBefore, 2);

  // The core stopping its video ends a wait the same way.
  SetRenderThreadTaking(true);
  EXPECT_EQ(Submit(5, false), 0);
  {
    Submitter sixth(this, 6, false);
    EXPECT_FALSE(sixth.ReturnsWithin(60));
    g_clientDecoderCallbacks.stop();
    ASSERT_TRUE(sixth.ReturnsWithin(10000));
  }
  EXPECT_EQ(Take(), 6);
}

// What a decoder that starts afresh gets first: a key frame, whatever waited when it opened.
struct OpeningCase {
  const char* name;
  std::vector<std::pair<uint32_t, bool>> before;  // handed over before; the last one waits
  bool taking;            // a render thread takes frames while the decoder opens
  long firstTaken;        // what the new render thread finds waiting (-1: nothing)
  std::vector<GateStep> after;
};

TEST_F(VideoGateTest, EveryDecoderOpeningStartsAtAKeyFrame) {
  const OpeningCase cases[] = {
      {"a key frame waiting is kept", {{1, true}}, true, 1, {{2, false, 0, 2}}},
      {"a frame waiting that is no key frame is discarded; the next asks for one",
       {{1, true}, {2, false}}, true, -1,
       {{3, false, -1, -1}, {4, false, 0, -1}, {5, true, 0, 5}, {6, false, 0, 6}}},
      {"nothing waiting: a key frame right away is simply taken", {}, true, -1,
       {{1, true, 0, 1}, {2, false, 0, 2}}},
      {"no render thread while it opens: frames replace each other, and the key frame left "
       "waiting is kept when the new render thread starts",
       {{1, false}, {2, true}}, false, 2, {{3, false, 0, 3}}},
      {"no render thread while it opens: a frame left waiting that is no key frame is "
       "discarded when the new render thread starts",
       {{1, true}, {2, false}}, false, -1, {{3, false, -1, -1}, {4, true, 0, 4}}},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetRenderThreadTaking(true);
    DiscardWaitingFrame();
    g_waitingForIdr = 0;
    g_idrWaitDrops = 0;
    g_lastFrameNumber = 0;
    if (!c.taking) SetRenderThreadTaking(false);
    for (size_t i = 0; i < c.before.size(); i++) {
      EXPECT_EQ(Submit(c.before[i].first, c.before[i].second), 0);
      if (c.taking && i + 1 < c.before.size()) {
        EXPECT_EQ(Take(), static_cast<long>(c.before[i].first));
      }
    }
    RequireKeyFrame();
    if (!c.taking) SetRenderThreadTaking(true);  // the new render thread starts
    EXPECT_EQ(Take(), c.firstTaken);
    for (const GateStep& step : c.after) {
      SCOPED_TRACE("frame " + std::to_string(step.number));
      EXPECT_EQ(Submit(step.number, step.key), step.result);
      EXPECT_EQ(Take(), step.handedOver);
    }
  }
}

// The submitting thread and the render thread meet only under the hand-over's lock: every
// frame taken is whole, frames are taken in order, and with a render thread taking frames none
// is refused or lost, however the two threads are scheduled.
TEST_F(VideoGateTest, HandOverUnderLoadNeverMixesOrLosesFrames) {
  const uint32_t kFrames = 3000;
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
      if (frame.length < 8 || memcmp(expect.data() + 4, frame.data + 4, frame.length - 4) != 0 ||
          frame.number != number) {
        broken++;
      }
      if (number != last + 1) outOfOrder++;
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
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(accepted, static_cast<long>(kFrames));
  EXPECT_EQ(taken.load(), accepted);
}

}  // namespace
