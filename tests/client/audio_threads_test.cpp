// The two audio threads from start to stop, once per process as in the program: both run
// flags are set before their threads exist, the stop ends both threads within its bound and
// the playback thread releases the device; after the stop no audio thread starts again.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "audio_format.h"
#include "audio_playback.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "fake_direct_sound.h"
#include "log_file.h"
#include "log_fixture.h"
#include "opus_packets.h"
#include "test_folder.h"

namespace {

TEST_F(LogFileTest, BothThreadsEndAtTheStopAndNoneStartsAfterIt) {
  ASSERT_EQ(InitLogFile(), 1);
  FakeSoundWorld world;
  PrepareAudioRings();
  // Packets the core delivers before the decode thread runs are kept: nothing resets a ring
  // once the core may write into it.
  OpusPackets packets;
  std::string error;
  ASSERT_TRUE(LoadOpusPackets(JoinPath(Widen(FIXTURE_DIR), L"tone_opus.raw"), &packets, &error))
      << error;
  for (uint32_t p = 0; p < 2; p++) {
    ASSERT_EQ(0, PutPwRingBuffer(&g_audioPacketRing, packets[p].data(),
                                 static_cast<int>(packets[p].size()), p));
  }
  ASSERT_TRUE(StartAudioDecodeThread());
  // Set before the thread could run: a stop that comes at once is never undone by it.
  EXPECT_EQ(g_audioDecodeRun, 1);
  ASSERT_TRUE(world.WaitForWrites(1, 10000)) << "the playback never wrote";
  ASSERT_TRUE(world.Notify(0));
  ASSERT_TRUE(world.WaitForWrites(2, 10000));
  const std::vector<uint8_t> silence(AUDIO_QUARTER_BYTES, 0);
  EXPECT_TRUE(world.Writes()[0].bytes != silence || world.Writes()[1].bytes != silence)
      << "the early packets were lost";
  EXPECT_EQ(g_audioPlayRun, 1);
  EXPECT_NE(g_audioPlayThread, nullptr);

  DWORD started = GetTickCount();
  EXPECT_TRUE(StopAudioThreads(5000));
  EXPECT_LT(GetTickCount() - started, 2000u);
  EXPECT_EQ(g_audioDecodeRun, 0);
  EXPECT_EQ(g_audioPlayRun, 0);
  EXPECT_EQ(g_audioDecodeThread, nullptr);
  EXPECT_EQ(g_audioPlayThread, nullptr);
  EXPECT_EQ(world.DeviceReferences(), 0) << "the device outlived the stop";
  EXPECT_EQ(world.BufferReferences(), 0);
  EXPECT_FALSE(world.Playing()) << "the looping buffer still plays";
  size_t writes = world.Writes().size();
  Sleep(100);
  EXPECT_EQ(world.Writes().size(), writes) << "the loop went on after the stop";

  std::string log = CurrentLogContents();
  EXPECT_NE(log.find("AudioDecodeProc exit(0) "), std::string::npos);
  EXPECT_NE(log.find("AudioPlayProc exit(0) "), std::string::npos);

  EXPECT_FALSE(StartAudioDecodeThread());
  EXPECT_FALSE(StartAudioPlayThread());
  EXPECT_EQ(g_audioDecodeRun, 0);
  EXPECT_EQ(g_audioPlayThread, nullptr);
}

}  // namespace
