// Kestrio.exe from outside with hardware decoding: the fake decoder service stands in for the
// graphics driver's (Wine's own lists no decoders), loaded by the test build of the program
// through its test setting from the DLL beside the test. Everything else is real: the start-up probe, the HEVC
// offer to the host, Wine's Direct3D 9 device and device manager, FFmpeg's DXVA2 hardware
// acceleration and the module's presentation.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <sstream>
#include <string>
#include <vector>

#include "kestrio_run.h"
#include "kestrio_test_settings.h"
#include "launcher_notice.h"
#include "render_harness.h"
#include "sibling_program.h"
#include "test_folder.h"

namespace {

const WPARAM kTriggerQuit = 0x7001;

struct HardwareCase {
  const char* name;
  const wchar_t* clip;
  const wchar_t* title;
  const char* codec;       // in the fake's record
  const char* pictureSize; // macroblocks (H.264) or coding blocks (HEVC) of a 640 x 360 picture
};

// One "picture" line of the fake's record, as the fake writes it.
struct RecordedPicture {
  std::string codec, size;
  int surface = -1, number = -1, wrap = 0;
};

std::vector<RecordedPicture> RecordedPictures(const std::string& text) {
  std::vector<RecordedPicture> pictures;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("picture ", 0) != 0) continue;
    RecordedPicture p;
    std::istringstream fields(line.substr(8));
    std::string field;
    while (fields >> field) {
      size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      std::string name = field.substr(0, eq), value = field.substr(eq + 1);
      if (name == "codec") p.codec = value;
      if (name == "size") p.size = value;
      if (name == "surface") p.surface = atoi(value.c_str());
      if (name == "number") p.number = atoi(value.c_str());
      if (name == "wrap") p.wrap = atoi(value.c_str());
    }
    pictures.push_back(p);
  }
  return pictures;
}

std::wstring WindowTitle(HWND window) {
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  return title;
}

class HardwareE2eTest : public ::testing::TestWithParam<HardwareCase> {
 protected:
  void SetUp() override {
    recordPath_ = JoinPath(folder_.Path(), L"fake-dxva2.txt");
    SetEnvironmentVariableW(L"" DXVA2_SERVICE_DLL_ENV_VAR,
                            ProgramBesideSelf(L"fake_dxva2.dll").c_str());
    SetEnvironmentVariableW(L"FAKE_DXVA2_RECORD", recordPath_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"" DXVA2_SERVICE_DLL_ENV_VAR, nullptr);
    SetEnvironmentVariableW(L"FAKE_DXVA2_RECORD", nullptr);
  }

  // The host loops the clip; the launcher opens the stream as soon as the client is ready and
  // quits it on kTriggerQuit.
  void StartStream(const wchar_t* clip, LauncherSession* launcher) {
    std::string error;
    ASSERT_TRUE(host_.Start(LoopingClip(clip), &error)) << error;
    settings_.UseHost(host_);
    ASSERT_TRUE(launcher->Start(settings_,
                                "on=notify:0x1003:0 command=2\n"
                                "on=notify:0x7001 command=0x1003\n",
                                kSessionMs, &error))
        << error;
  }

  TestFolder folder_;
  std::wstring recordPath_;
  HostDouble host_;
  PlexcoreSettings settings_;
};

TEST_P(HardwareE2eTest, ProgramDecodesThroughDxva2AndShowsTheFakesPicture) {
  const HardwareCase& c = GetParam();
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartStream(c.clip, &launcher));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr) << "the streaming window never showed";
  EXPECT_TRUE(WaitUntil([&] { return WindowTitle(window) == c.title; }, 10000))
      << "title " << std::string(WindowTitle(window).begin(), WindowTitle(window).end());

  // The fake paints the six bars into every surface it decodes into; they fill the screen only
  // when the module presents its surfaces.
  std::vector<double> shares;
  bool shown = WaitUntil([&] { return BarsShown(window, &shares); }, 30000);
  EXPECT_TRUE(shown) << "bar shares " << SharesText(shares);
  // Past the clip's second key frame (a 30 fps stream with one every 60 frames).
  EXPECT_TRUE(WaitUntil([&] { return RecordedPictures(ReadWholeFile(recordPath_)).size() >= 90; },
                        30000));

  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  SCOPED_TRACE(run.recordText);
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));

  // The probe found HEVC Main10 among the fake's decoders: the client offered HEVC.
  std::vector<std::string> starts = host_.Lines("start");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts[0].find(" hevc=1 "), std::string::npos) << starts[0];
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "DXVA2 set-up failed"), 0u) << logText;
  EXPECT_EQ(Occurrences(logText, "start SW-avc decoder"), 0u) << logText;

  // What FFmpeg handed the fake, picture by picture: the clip's size, its frame numbers rising
  // from each key frame, a surface of the pool each time.
  std::string record = ReadWholeFile(recordPath_);
  std::vector<RecordedPicture> pictures = RecordedPictures(record);
  ASSERT_GE(pictures.size(), 90u) << record.substr(0, 2000);
  EXPECT_NE(record.find("surfaces width="), std::string::npos);
  int restarts = 0;
  for (size_t i = 0; i < pictures.size(); i++) {
    const RecordedPicture& p = pictures[i];
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(p.codec, c.codec);
    EXPECT_EQ(p.size, c.pictureSize);
    EXPECT_GE(p.surface, 0);
    EXPECT_LT(p.surface, 20);
    if (i == 0) continue;
    int next = pictures[i - 1].number + 1;
    if (p.wrap != 0) next %= p.wrap;
    if (p.number != next) {
      EXPECT_EQ(p.number, 0) << "after " << pictures[i - 1].number;  // only a key frame
      restarts++;
    }
  }
  // The clip has a key frame every 60 frames. The hardware path asks for none of its own; the
  // core asks when its queue overflowed or the network lost a frame, which Wine's hold-ups of the
  // render path on a loaded machine may bring, and each request the host answers starts the
  // numbering once more.
  EXPECT_EQ(Occurrences(logText, "Requesting IDR frame on behalf of DR"), 0u) << logText;
  const size_t requests = host_.Lines("idr-request").size();
  const size_t causes = Occurrences(logText, "Video decode unit queue overflow") +
                        Occurrences(logText, "Network dropped an entire frame") +
                        Occurrences(logText, "Reached consecutive drop limit");
  EXPECT_LE(requests, causes) << "key frames asked for without a cause\n" << logText;
  size_t answered = 0;
  for (const std::string& frame : host_.Lines("frame stream=video")) {
    answered += frame.find(" idr=1") != std::string::npos;
  }
  printf("%zu pictures, %d starts at a key frame, %zu requests, %zu answered\n", pictures.size(),
         restarts, requests, answered);
  EXPECT_GE(restarts, 1);
  EXPECT_LE(restarts, static_cast<int>(pictures.size() / 60 + 1 + answered))
      << answered << " requests answered";
}

// A driver with H.264 and HEVC Main but not HEVC Main10: the client does not offer HEVC. A host
// that streams HEVC all the same gets the software HEVC decoder, and the picture shows.
TEST_F(HardwareE2eTest, HostStreamingHevcUnaskedGetsTheSoftwareDecoder) {
  SetEnvironmentVariableW(L"FAKE_DXVA2_GUIDS", L"h264_e,hevc_main");
  ClientLog log;
  LauncherSession launcher(folder_.Path());
  ASSERT_NO_FATAL_FAILURE(StartStream(L"testpattern_hevc.265", &launcher));
  HWND window = FindClientWindow(launcher.ClientPid(), true, 60000);
  ASSERT_NE(window, nullptr);
  std::vector<double> shares;
  bool shown = WaitUntil([&] { return BarsShown(window, &shares); }, 30000);
  EXPECT_TRUE(shown);
  EXPECT_EQ(WindowTitle(window), L"Norvex\xFF08SW-AVC\xFF09");
  ASSERT_TRUE(launcher.Trigger(kTriggerQuit));
  LauncherResult run = launcher.Finish();
  EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
  SetEnvironmentVariableW(L"FAKE_DXVA2_GUIDS", nullptr);

  std::vector<std::string> starts = host_.Lines("start");
  ASSERT_FALSE(starts.empty());
  EXPECT_NE(starts[0].find(" hevc=0 "), std::string::npos) << starts[0];
  std::string logText = log.NewText();
  EXPECT_EQ(Occurrences(logText, "start HW-hevc decoder "), 1u) << logText;
  EXPECT_EQ(Occurrences(logText, "start SW-avc decoder "), 1u) << logText;
  // The probe's device and service only: no hardware decoder was made.
  std::string record = ReadWholeFile(recordPath_);
  EXPECT_EQ(record.find("decoder guid="), std::string::npos) << record.substr(0, 500);
  EXPECT_EQ(RecordedPictures(record).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, HardwareE2eTest,
    ::testing::Values(HardwareCase{"H264", L"testpattern_h264.264", L"Norvex(HW-AVC)", "h264",
                                   "40x23"},
                      HardwareCase{"Hevc", L"testpattern_hevc.265", L"Norvex(HW-HEVC)", "hevc",
                                   "80x45"}),
    [](const ::testing::TestParamInfo<HardwareCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
