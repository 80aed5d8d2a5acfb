// The playback thread against a DirectSound device of the test's own: what a failed set-up
// leaves (nothing), where and what the loop writes quarter by quarter, and how it ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <future>
#include <string>
#include <vector>

#include "audio_format.h"
#include "audio_playback.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "box_watcher.h"
#include "fake_direct_sound.h"
#include "log_file.h"
#include "log_fixture.h"

namespace {

// Each test starts from a fresh log file, prepared rings, an unsignalled stop event, the run flag
// at 1 and zeroed statistics. TearDown clears the flag and empties the PCM ring, so frames a test
// left behind never reach the next one.
class AudioPlaybackTest : public LogFileTest {
 protected:
  void SetUp() override {
    LogFileTest::SetUp();
    ASSERT_EQ(InitLogFile(), 1);
    PrepareAudioRings();
    // The event is manual-reset and created once per process, so a stop that an earlier test
    // signalled stays set until the ResetEvent below clears it.
    if (g_audioStopEvent == nullptr) g_audioStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_audioStopEvent);
    InterlockedExchange(&g_audioPlayRun, 1);
    g_audioPlayStats = AudioPlayStats{};
  }
  void TearDown() override {
    InterlockedExchange(&g_audioPlayRun, 0);
    ResetPwRing(&g_audioPcmRing);
    LogFileTest::TearDown();
  }

  // Checks the fake's reference counts and the client's globals together. A set-up that releases
  // an interface but keeps its pointer fails here, and so does one that nulls the pointer without
  // releasing it.
  static void ExpectNothingLeft(const FakeSoundWorld& world) {
    EXPECT_EQ(world.DeviceReferences(), 0);
    EXPECT_EQ(world.BufferReferences(), 0);
    EXPECT_EQ(world.NotifyReferences(), 0);
    EXPECT_EQ(g_pDirectSound, nullptr);
    EXPECT_EQ(g_pDSBuffer, nullptr);
    EXPECT_EQ(g_pDSBuffer8, nullptr);
    for (HANDLE event : g_dsNotifyEvents) EXPECT_EQ(event, nullptr);
  }

  static void PutFrames(uint8_t value, int count) {
    std::vector<uint8_t> bytes(AUDIO_FRAME_BYTES, value);
    for (int i = 0; i < count; i++) {
      ASSERT_EQ(0, PutPwRingBuffer(&g_audioPcmRing, bytes.data(), AUDIO_FRAME_BYTES, 0));
    }
  }
};

// Each case makes the fake refuse one step with its own HRESULT. InitDirectSound must return that
// code, release everything it made before that step, and log the line.
TEST_F(AudioPlaybackTest, AFailedSetUpReleasesWhatItMade) {
  struct Case {
    FakeSoundStep refuse;
    HRESULT result;
    const char* logged;
  } cases[] = {
      {FAKE_SOUND_CREATE, DSERR_NODRIVER, "DirectSoundCreate8 failed \n"},
      {FAKE_SOUND_COOPERATIVE_LEVEL, DSERR_INVALIDPARAM, "SetCooperativeLevel failed \n"},
      {FAKE_SOUND_CREATE_BUFFER, DSERR_OUTOFMEMORY, "CreateSoundBuffer failed \n"},
      {FAKE_SOUND_BUFFER8, E_NOINTERFACE, "g_pDSBuffer->QueryInterface IID_IDirectSound8 falied \n"},
      {FAKE_SOUND_NOTIFY, DSERR_UNSUPPORTED,
       "g_pDSBuffer8->QueryInterface IID_IDirectSoundNotify failed \n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    FakeSoundWorld world(c.refuse);
    EXPECT_EQ(InitDirectSound(), c.result);
    ExpectNothingLeft(world);
    std::string text = c.logged;
    // The expected log text turns the first '\n' into "\r\n" and keeps the rest.
    // "SetCooperativeLevel failed \n" becomes "SetCooperativeLevel failed \r\n", and the notify
    // case keeps its trailing space, giving "...failed \r\n ".
    std::string line = text.substr(0, text.find('\n')) + "\r\n" + text.substr(text.find('\n') + 1);
    EXPECT_NE(CurrentLogContents().find(line), std::string::npos);
  }
  // Success registers the four notifications and still releases the notify interface; only the
  // device and the two buffer pointers stay until ReleaseDirectSound.
  FakeSoundWorld world;
  EXPECT_EQ(InitDirectSound(), S_OK);
  EXPECT_EQ(world.Notifications().size(), 4u);
  EXPECT_EQ(world.NotifyReferences(), 0) << "the notify interface is not kept";
  ReleaseDirectSound();
  ExpectNothingLeft(world);
}

// The figures written out: a wrong constant of the client's fails here, not in a device.
TEST_F(AudioPlaybackTest, TheBufferIs40MsOf48kHzStereoPcmWithNotificationsAndGlobalFocus) {
  FakeSoundWorld world;
  ASSERT_EQ(InitDirectSound(), S_OK);
  DSBUFFERDESC description;
  WAVEFORMATEX format;
  ASSERT_TRUE(world.Described(&description, &format));
  EXPECT_EQ(description.dwSize, sizeof(DSBUFFERDESC));
  // Position notifications, global focus, the exact play position.
  EXPECT_EQ(description.dwFlags, 0x18100u);
  // 48000 samples/s × nBlockAlign 4 (2 channels × 16 bits) = 192000 bytes/s, and 40 ms of that is
  // 7680 bytes, which makes four quarters of 1920.
  EXPECT_EQ(description.dwBufferBytes, 7680u);
  EXPECT_EQ(description.dwReserved, 0u);
  ASSERT_NE(description.lpwfxFormat, nullptr);
  EXPECT_EQ(format.wFormatTag, 1) << "PCM";
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 48000u);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.nAvgBytesPerSec, 192000u);
  EXPECT_EQ(format.cbSize, 0);
  ReleaseDirectSound();
}

TEST_F(AudioPlaybackTest, QuartersAheadOfThePlayPositionSilenceWhenNothingComesThenAnEnd) {
  FakeSoundWorld world;
  PutFrames(0x31, 2);
  // The loop runs on its own thread; the future's get returns its DWORD exit code.
  std::future<DWORD> thread = std::async(std::launch::async, [] { return AudioPlayProc(nullptr); });
  // The first quarter is written without any notification, straight after the device starts.
  ASSERT_TRUE(world.WaitForWrites(1, 5000));
  std::vector<DSBPOSITIONNOTIFY> positions = world.Notifications();
  ASSERT_EQ(positions.size(), 4u);
  // One notification at the start of each quarter: 0, 1920, 3840, 5760.
  for (int q = 0; q < 4; q++) EXPECT_EQ(positions[q].dwOffset, static_cast<DWORD>(q * 1920));
  EXPECT_TRUE(world.Playing());
  // What the device left in the new buffer does not play before the first quarter.
  std::vector<uint8_t> buffer = world.BufferBytes();
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + AUDIO_QUARTER_BYTES),
            std::vector<uint8_t>(AUDIO_QUARTER_BYTES, 0));

  // Which notification comes does not matter: the next quarter follows the last one written.
  struct Step {
    int notify;
    int frames;  // put before the notification
    uint8_t value;
  } steps[] = {{0, 0, 0}, {1, 2, 0x32}, {3, 1, 0x33}, {2, 2, 0x34}, {0, 2, 0x35}};
  // Each step puts its frames, fires one notification and waits for exactly one more write.
  for (const Step& step : steps) {
    size_t before = world.Writes().size();
    PutFrames(step.value, step.frames);
    ASSERT_TRUE(world.Notify(step.notify));
    ASSERT_TRUE(world.WaitForWrites(before + 1, 5000));
  }
  std::vector<FakeSoundWrite> writes = world.Writes();
  ASSERT_EQ(writes.size(), 6u);
  // Traced: the first write at 1920 takes the two 0x31 frames. Step {0,0} finds the ring empty and
  // writes a silent quarter at 3840. The writes then go on at 5760, then 0 after the wrap, then
  // 1920 and 3840, whatever notification fired. A single 0x33 frame fills 960 of the 1920 bytes
  // and the rest is zero.
  const DWORD offsets[] = {1920, 3840, 5760, 0, 1920, 3840};
  const uint8_t values[] = {0x31, 0, 0x32, 0x33, 0x34, 0x35};
  const size_t frameBytes[] = {1920, 0, 1920, 960, 1920, 1920};
  for (size_t w = 0; w < writes.size(); w++) {
    SCOPED_TRACE("write " + std::to_string(w));
    EXPECT_EQ(writes[w].offset, offsets[w]);
    for (size_t i = 0; i < AUDIO_QUARTER_BYTES; i++) {
      ASSERT_EQ(writes[w].bytes[i], i < frameBytes[w] ? values[w] : 0) << "byte " << i;
    }
  }

  // The end: the run flag and the stop event; the loop ends and releases the device.
  InterlockedExchange(&g_audioPlayRun, 0);
  SetEvent(g_audioStopEvent);
  ASSERT_EQ(thread.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(thread.get(), 0u);
  EXPECT_FALSE(world.Playing());
  ExpectNothingLeft(world);
  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("AudioPlayProc exit(0) "), std::string::npos);
  EXPECT_NE(log.find("AudioPlayProc: 1 silent quarters while no sound came"), std::string::npos);
  // One silent quarter (the step with no frames) and one padded quarter (the lone 0x33 frame).
  EXPECT_EQ(g_audioPlayStats.silentQuarters, 1);
  EXPECT_EQ(g_audioPlayStats.paddedQuarters, 1);
}

// A refused Lock ends the loop with 0 and still releases the device.
TEST_F(AudioPlaybackTest, AFailedLockEndsTheLoop) {
  FakeSoundWorld world(FAKE_SOUND_LOCK);
  EXPECT_EQ(AudioPlayProc(nullptr), 0u);
  ExpectNothingLeft(world);
  EXPECT_NE(CurrentLogContents().find("Lock direct sound buffer failed "), std::string::npos);
}

// With no device, the thread returns -1 after one system-modal box without an owner. The process
// itself goes on.
TEST_F(AudioPlaybackTest, NoDeviceShowsItsBoxAndEndsOnlyThisThread) {
  FakeSoundWorld world(FAKE_SOUND_CREATE);
  BoxWatcher boxes(GetCurrentProcessId());
  EXPECT_EQ(AudioPlayProc(nullptr), static_cast<DWORD>(-1));
  std::vector<BoxRecord> seen = boxes.Boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].CaptionUtf8(), u8"错误");
  EXPECT_EQ(seen[0].TextUtf8(), u8"打开音频播放器失败，请检查设备");
  EXPECT_EQ(seen[0].owner, nullptr);
  EXPECT_TRUE(seen[0].topmost) << "system-modal";
  ExpectNothingLeft(world);
  EXPECT_NE(CurrentLogContents().find("AudioPlayProc exit(-1) "), std::string::npos);
}

}  // namespace
