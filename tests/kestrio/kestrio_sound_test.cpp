// Kestrio.exe's sound, heard from outside: the stream-host double streams the two-tone fixture
// (440 Hz left, 660 Hz right, 5-ms Opus packets), the client plays it through Wine's
// DirectSound into the run's PulseAudio null sink, and parecord records the sink's monitor.
// Nothing else may play meanwhile, so the program runs alone.
//
// Wine's own way from DirectSound to PulseAudio drops a few tens of milliseconds now and then
// on a busy machine (a plain DirectSound tone generator shows the same holes), so the
// recording is judged over many windows, and the client's own underruns are read from its log,
// which names every quarter it had to leave silent.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "launcher_stand_in.h"
#include "kestrio_run.h"
#include "launcher_notice.h"
#include "sibling_program.h"
#include "sink_recording.h"
#include "test_folder.h"
#include "tone_analysis.h"

namespace {

const int kRate = RECORDING_RATE;
const size_t kWindowFrames = kRate / 100;  // 10 ms
// The fixture's tones have an amplitude of half the full scale.
const double kToneAmplitude = 16384;
// Louder than this is sound; quieter than kSilence is silence.
const double kSoundRms = kToneAmplitude / 8;
const double kSilenceRms = 30;

std::vector<std::wstring> ToneStream(bool loop) {
  std::vector<std::wstring> args = {L"--audio-opus", ProgramBesideSelf(L"tone_opus.raw")};
  if (loop) args.push_back(L"--loop");
  return args;
}

// The 10-ms windows of a recording.
struct Windows {
  const std::vector<int16_t>& samples;
  size_t Count() const { return samples.size() / 2 / kWindowFrames; }
  SoundSpan Span(size_t first, size_t count = 1) const {
    return SoundSpan{&samples, first * kWindowFrames, count * kWindowFrames};
  }
  double Rms(size_t window, int channel) const { return ChannelRms(Span(window), channel); }
  bool Sounding(size_t window) const {
    return Rms(window, 0) > kSoundRms && Rms(window, 1) > kSoundRms;
  }
  // The first and last window with sound on both channels; false when there is none.
  bool SoundRange(size_t* first, size_t* last) const {
    bool found = false;
    for (size_t w = 0; w < Count(); w++) {
      if (!Sounding(w)) continue;
      if (!found) *first = w;
      *last = w;
      found = true;
    }
    return found;
  }
};

// A line of the client's log with its time of day in milliseconds.
struct LogLine {
  long long ms;
  std::string text;
};

std::vector<LogLine> LogLines(const std::string& log) {
  std::vector<LogLine> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    int year, month, day, hour, minute, second, ms, used = 0;
    if (sscanf(line.c_str(), "%d-%d-%d-%d.%d.%d.%d.%n", &year, &month, &day, &hour, &minute,
               &second, &ms, &used) == 7 && used > 0) {
      lines.push_back({((hour * 60LL + minute) * 60 + second) * 1000 + ms, line.substr(used)});
    }
    start = end + 1;
  }
  return lines;
}

// The first line holding `part` after `from` (or from the start).
const LogLine* FindLine(const std::vector<LogLine>& lines, const std::string& part,
                        const LogLine* from = nullptr) {
  for (const LogLine& line : lines) {
    if (from != nullptr && &line <= from) continue;
    if (line.text.find(part) != std::string::npos) return &line;
  }
  return nullptr;
}

class KestrioSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the ANSI code page is 936";
  }

  void StartHost(const std::vector<std::wstring>& args) {
    std::string error;
    ASSERT_TRUE(host_.Start(args, &error)) << error;
    settings_.UseHost(host_);
  }

  // Records `seconds` while the client runs for `runMs` under the launcher double and quits.
  void RunAndRecord(int seconds, int runMs, std::vector<int16_t>* samples,
                    LauncherResult* run = nullptr,
                    const std::vector<std::wstring>& clientEnvironment = {}) {
    SinkRecording recording;
    std::string error;
    ASSERT_TRUE(recording.Start(folder_.Path(), seconds, &error)) << error;
    LauncherSession launcher(folder_.Path());
    ASSERT_TRUE(launcher.Start(settings_,
                               "on=notify:0x1003:0 command=2\n"
                               "after=" + std::to_string(runMs) + " command=0x1003\n",
                               kSessionMs, &error, clientEnvironment))
        << error;
    LauncherResult result = launcher.Finish();
    EXPECT_EQ(result.exitCode, std::optional<DWORD>(0)) << result.recordText;
    *samples = recording.Finish();
    ASSERT_GT(samples->size(), static_cast<size_t>(kRate)) << "nothing was recorded";
    if (run != nullptr) *run = result;
  }

  TestFolder folder_;
  HostDouble host_;
  PlexcoreSettings settings_;
};

TEST_F(KestrioSoundTest, EachToneOnItsChannelAtItsFrequency) {
  ASSERT_NO_FATAL_FAILURE(StartHost(ToneStream(true)));
  std::vector<int16_t> samples;
  LauncherResult run;
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(9, 5000, &samples, &run));
  EXPECT_TRUE(EntriesOf(run.record, "box").empty()) << run.recordText;

  Windows windows{samples};
  size_t first = 0, last = 0;
  ASSERT_TRUE(windows.SoundRange(&first, &last)) << "no sound on both channels";
  ASSERT_GE(last - first, 300u) << "less than 3 s of sound";

  // 100-ms windows of the steady part without a hole: the left channel carries 440 Hz and
  // hardly any 660 Hz (20 dB below), the right channel the other way round. Channels swapped or
  // mixed, or a wrong rate, miss in every window; an edge of one of Wine's holes, shorter than
  // a 10-ms window, spoils some of them on a busy machine.
  int windowsSeen = 0, windowsRight = 0;
  for (size_t w = first + 50; w + 10 < last - 50; w += 10) {
    bool whole = true;
    for (size_t part = w; part < w + 10; part++) whole = whole && windows.Sounding(part);
    if (!whole) continue;
    SoundSpan span = windows.Span(w, 10);
    double left440 = ToneAmplitude(span, 0, 440, kRate);
    double left660 = ToneAmplitude(span, 0, 660, kRate);
    double right440 = ToneAmplitude(span, 1, 440, kRate);
    double right660 = ToneAmplitude(span, 1, 660, kRate);
    windowsSeen++;
    windowsRight += left440 > kToneAmplitude / 2 && right660 > kToneAmplitude / 2 &&
                    left660 < left440 / 10 && right440 < right660 / 10;
  }
  ASSERT_GT(windowsSeen, 10) << "hardly any 100 ms of sound without a hole";
  EXPECT_GE(windowsRight * 2, windowsSeen)
      << windowsRight << " of " << windowsSeen << " windows have each tone on its channel";
  // The strongest frequency of each channel, over the longest stretch without a hole: a wrong
  // rate moves it by tens of hertz (44.1 kHz taken for 48 kHz: 36 and 54 Hz). A tenth of a
  // second of a clean tone places the peak within 1 Hz; the splices of Wine's sound layer on a
  // busy machine, too short to leave a hole, have moved it by 4 Hz.
  size_t runStart = first, bestStart = first, bestLength = 0;
  for (size_t w = first; w <= last + 1; w++) {
    if (w <= last && windows.Sounding(w)) continue;
    if (w - runStart > bestLength) {
      bestLength = w - runStart;
      bestStart = runStart;
    }
    runStart = w + 1;
  }
  size_t holes = 0;
  for (size_t w = first; w <= last; w++) holes += !windows.Sounding(w);
  printf("  sound %zu ms, %zu windows of 10 ms without it (Wine's holes), longest stretch without "
         "a hole %zu ms; %d of %d windows of 100 ms with each tone on its channel\n",
         (last - first + 1) * 10, holes, bestLength * 10, windowsRight, windowsSeen);
  ASSERT_GE(bestLength, 10u) << "no 100 ms of sound without a hole";
  SoundSpan steady = windows.Span(bestStart, std::min<size_t>(bestLength, 100));
  EXPECT_NEAR(StrongestFrequency(steady, 0, 300, 900, 1, kRate), 440, 12);
  EXPECT_NEAR(StrongestFrequency(steady, 1, 300, 900, 1, kRate), 660, 12);
}

// A stretch of the client's time, in milliseconds of the day, as its log lines give it.
struct Stretch {
  long long from, to;
  long long Overlap(const Stretch& other) const {
    return std::max(0LL, std::min(to, other.to) - std::max(from, other.from));
  }
};

// The lines of the log that read `format` (one number, read to the line's end so that a line
// that only begins alike is passed over), with that number.
std::vector<std::pair<const LogLine*, int>> NumberedLines(const std::vector<LogLine>& lines,
                                                          const char* format) {
  std::vector<std::pair<const LogLine*, int>> found;
  for (const LogLine& line : lines) {
    int number = 0, read = 0;
    if (sscanf(line.text.c_str(), format, &number, &read) == 1 && read > 0) {
      found.push_back({&line, number});
    }
  }
  return found;
}

// Twelve packets (60 ms) dropped by the host, three times: the core gives up each gap after
// holding the packets behind it for 40 ms more, and meanwhile the decoder conceals frames
// whenever the playback runs short. The playback does not run dry around a gap, and the sound
// goes on after them.
//
// Without concealment the playback runs dry for seven or eight quarters at each gap (six seen),
// the frames waiting when it began carrying the rest, and the decoder logs no frames concealed
// over it. Each gap is judged. A bridged one may cost three silent quarters: the playback asks
// for concealment 3 ms before a quarter's wait ends, so each turn of the decode thread that Wine
// makes a few milliseconds late over the gap's ten or so quarters costs one (two seen on a busy
// machine). The frames concealed over it are logged, fewer when a backlog that Wine's hold-ups
// left was waiting as it began; at least one gap of the run must show them. A decode thread that
// Wine holds up for longer over a gap (some runs in ten on a busy machine) leaves the gap to run
// dry as well: the thread logs each such hold-up with its length, and a gap that ran dry passes
// only when those hold-ups cover its silent quarters beyond the three. So does a gap whose
// concealment ran to its most (150 ms) because the packets behind it came later still. The
// silent quarters and hold-ups elsewhere in the run are printed beside.
TEST_F(KestrioSoundTest, DroppedStretchesAreConcealed) {
  const int kGapsAt[] = {400, 700, 1000};  // the first packet dropped: 2 s, 3.5 s, 5 s in
  const int kGapPackets = 12;
  const int kQuarterMs = 10;
  const int kSilentQuartersBridged = 3;
  std::wstring drops = L"drop@";
  for (int gapAt : kGapsAt) {
    for (int p = gapAt; p < gapAt + kGapPackets; p++) {
      drops += (drops.back() == L'@' ? L"p" : L",p") + std::to_wstring(p);
    }
  }
  std::vector<std::wstring> args = ToneStream(true);
  args.push_back(L"--audio-impair");
  args.push_back(drops);
  ASSERT_NO_FATAL_FAILURE(StartHost(args));
  ClientLog log;
  std::vector<int16_t> samples;
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(10, 7000, &samples));
  ASSERT_EQ(host_.Lines("drop").size(), 3u * kGapPackets)
      << "the host dropped other packets than asked";

  std::vector<LogLine> lines = LogLines(log.NewText());
  // Each run of silent quarters, logged as it ends: the quarters before the line.
  const auto silentRuns = NumberedLines(lines, "AudioPlayProc: %d silent quarters%n");
  auto silentStretch = [&](size_t run) {
    const LogLine* line = silentRuns[run].first;
    return Stretch{line->ms - (silentRuns[run].second + 1LL) * kQuarterMs, line->ms};
  };
  // Each hold-up of the decode thread, logged as it ends.
  const auto holdUps = NumberedLines(lines, "AudioDecodeProc: held up %d ms while the playback ran short%n");
  auto holdUpStretch = [&](size_t holdUp) {
    const LogLine* line = holdUps[holdUp].first;
    return Stretch{line->ms - holdUps[holdUp].second, line->ms};
  };
  const auto exhausted = NumberedLines(lines, "AudioDecodeProc: no packets after %d concealed frames%n");
  // The core's reports of gaps. One that Wine's hold-ups made (the core's queue overflowing)
  // may run into a gap of the host's, and the report then spans both.
  struct GapReport {
    const LogLine* line;
    int expected, got;
  };
  std::vector<GapReport> reports;
  for (const LogLine& line : lines) {
    GapReport report = {&line, 0, 0};
    if (sscanf(line.text.c_str(), "Received OOS audio data (expected %d, but got %d)",
               &report.expected, &report.got) == 2) {
      reports.push_back(report);
    }
  }
  std::vector<bool> silentNearAGap(silentRuns.size(), false), heldNearAGap(holdUps.size(), false);
  int gapsConcealed = 0;
  for (int gapAt : kGapsAt) {
    const LogLine* gap = nullptr;
    for (const GapReport& report : reports) {
      if (report.expected < gapAt + kGapPackets && report.got > gapAt) {
        gap = report.line;
        break;
      }
    }
    ASSERT_NE(gap, nullptr) << "the core never reported the gap at packet " << gapAt;
    // Wine holds a thread up for 200 ms at most, so whatever this gap cost shows within 300 ms
    // of its report, and only a later gap could log instead.
    const Stretch around = {gap->ms - 300, gap->ms + 300};
    int silentQuarters = 0;
    long long heldOverSilence = 0;
    std::string holdUpsText;
    for (size_t r = 0; r < silentRuns.size(); r++) {
      if (silentRuns[r].first->ms <= around.from || silentRuns[r].first->ms >= around.to) continue;
      silentQuarters += silentRuns[r].second;
      silentNearAGap[r] = true;
      const Stretch silent = silentStretch(r);
      for (size_t h = 0; h < holdUps.size(); h++) heldOverSilence += silent.Overlap(holdUpStretch(h));
    }
    for (size_t h = 0; h < holdUps.size(); h++) {
      if (holdUps[h].first->ms <= around.from || holdUps[h].first->ms >= around.to) continue;
      heldNearAGap[h] = true;
      holdUpsText += (holdUpsText.empty() ? "" : ", ") + std::to_string(holdUps[h].second) +
                     " ms ending " + std::to_string(holdUps[h].first->ms - gap->ms) +
                     " ms from the report";
    }
    // Logged with the first packet after the gap.
    const LogLine* bridged = FindLine(lines, "frames concealed over a gap", gap);
    if (bridged != nullptr && bridged->ms - gap->ms > 300) bridged = nullptr;
    const LogLine* concealedMost = nullptr;
    for (const auto& line : exhausted) {
      if (line.first->ms > around.from && line.first->ms <= gap->ms) concealedMost = line.first;
    }
    const int silentBeyond = silentQuarters - kSilentQuartersBridged;
    std::string verdict;
    if (silentBeyond <= 0) {
      verdict = bridged != nullptr ? "bridged" : "carried by the frames waiting when it began";
      gapsConcealed += bridged != nullptr;
    } else if (heldOverSilence >= silentBeyond * kQuarterMs) {
      verdict = "ran dry while the decode thread was held up (" + std::to_string(heldOverSilence) +
                " ms of its hold-ups over the silent quarters)";
    } else if (bridged != nullptr && concealedMost != nullptr) {
      verdict = "concealed to its most before the packets came: " + concealedMost->text;
    } else {
      ADD_FAILURE() << "the playback ran dry at the gap at packet " << gapAt << ": " << silentQuarters
                    << " silent quarters, " << heldOverSilence
                    << " ms of the decode thread's hold-ups over them";
      verdict = "NOT BRIDGED";
    }
    printf("  gap at packet %d: %d silent quarters within 300 ms; %s; the decode thread's hold-ups"
           " within 300 ms: %s; %s\n",
           gapAt, silentQuarters,
           bridged == nullptr
               ? "no frames concealed over it"
               : (std::to_string(bridged->ms - gap->ms) + " ms after its report: " + bridged->text)
                     .c_str(),
           holdUpsText.empty() ? "none" : holdUpsText.c_str(), verdict.c_str());
  }
  int silentElsewhere = 0, heldElsewhere = 0;
  for (size_t r = 1; r < silentRuns.size(); r++) {
    if (!silentNearAGap[r]) silentElsewhere += silentRuns[r].second;
  }
  for (size_t h = 0; h < holdUps.size(); h++) heldElsewhere += !heldNearAGap[h];
  printf("  elsewhere in the run, past the silence before the sound first came: %d silent quarters,"
         " %d hold-ups of the decode thread\n",
         silentElsewhere, heldElsewhere);
  EXPECT_GE(gapsConcealed, 1) << "no gap bridged by concealment: the run shows nothing of it";

  Windows windows{samples};
  size_t first = 0, last = 0;
  ASSERT_TRUE(windows.SoundRange(&first, &last));
  printf("  sound for %zu ms\n", (last - first + 1) * 10);
  EXPECT_GE(last - first, 550u) << "the sound did not go on after the gaps";
}

// The host's stream ends after its 2 s: from then on the recording is silent, not the last
// 40 ms of the buffer over and over.
TEST_F(KestrioSoundTest, EndedStreamGoesSilent) {
  ASSERT_NO_FATAL_FAILURE(StartHost(ToneStream(false)));
  ClientLog log;
  std::vector<int16_t> samples;
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(9, 6000, &samples));
  ASSERT_EQ(host_.Lines("end").size(), 1u) << host_.RecordText().substr(0, 2000);
  EXPECT_NE(log.NewText().find("AudioDecodeProc: no packets after "), std::string::npos)
      << "the decoder did not give the stream up";

  Windows windows{samples};
  size_t first = 0, last = 0;
  ASSERT_TRUE(windows.SoundRange(&first, &last));
  // The stream's 2 s, less what came while the device opened (dropped as late).
  printf("  sound for %zu ms of the stream's 2 s\n", (last - first + 1) * 10);
  ASSERT_GE(last - first, 50u) << "hardly any of the stream's 2 s was heard";
  // Concealment carries the end on for up to 150 ms; a quarter the playback thread fills
  // after waiting its whole time for frames reaches the buffer after the device has taken it, so
  // the buffer's last 40 ms play once more; then nothing, for good. Wine's way to the sound
  // server splits that over more windows and, held up on a busy machine, can play some of it
  // hundreds of milliseconds late, after silence: some tens of windows of 10 ms in all. A buffer
  // left looping sounds in every one of the 300 windows looked at (the client quits 4 s after
  // the stream's end, the recording goes on beyond that), so a third of them is the bound.
  const size_t kLookedAt = 300;
  size_t silentTo = std::min(windows.Count(), last + kLookedAt);
  ASSERT_GT(silentTo, last + kLookedAt / 2) << "the recording ended too soon after the stream";
  size_t heard = 0;
  std::string where;
  for (size_t w = last + 1; w < silentTo; w++) {
    double loudest = std::max(windows.Rms(w, 0), windows.Rms(w, 1));
    if (loudest < kSilenceRms) continue;
    heard++;
    if (heard <= 40) where += " " + std::to_string((w - last) * 10) + " ms (" +
                              std::to_string(static_cast<int>(loudest)) + ")";
  }
  printf("  after the stream's end, %zu windows of 10 ms with sound:%s\n", heard, where.c_str());
  EXPECT_LE(heard, kLookedAt / 3) << "sound went on after the stream ended:" << where;
}

// Without a sound server the playback thread says so and ends; the video goes on. Wine hands a
// Unix environment down to the processes it starts, not the Windows one, so the client is
// started through env(1) with a server address that leads nowhere.
TEST_F(KestrioSoundTest, NoSoundServerBoxAndTheVideoGoesOn) {
  std::vector<std::wstring> args = LoopingClip(L"testpattern_h264.264");
  std::vector<std::wstring> tone = ToneStream(true);
  args.insert(args.end(), tone.begin(), tone.end());
  ASSERT_NO_FATAL_FAILURE(StartHost(args));
  LauncherStandIn launcher;
  settings_.halvaneWnd = launcher.Window();
  std::wstring config = JoinPath(folder_.Path(), L"plexcore.ini");
  ASSERT_TRUE(WriteWholeFile(config, settings_.Text()));
  std::string folder = UnixPathOf(folder_.Path());
  std::string program = UnixPathOf(ProgramBesideSelf(L"Kestrio.exe"));
  ASSERT_FALSE(folder.empty());
  std::string command = "/usr/bin/env -C \"" + folder + "\" PULSE_SERVER=unix:" + folder +
                        "/no-server PLEXCORE_DOUBLE_CONFIG=\"" + Narrow(config) +
                        "\" /usr/bin/wine \"" + program + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &started));

  HWND window = FindClientWindow(0, false, 60000);
  ASSERT_NE(window, nullptr) << "the client's window never came";
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE client = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(client, nullptr);
  BoxWatcher boxes(pid);
  EXPECT_TRUE(boxes.WaitForBoxes(1, 30000)) << "no box";
  std::vector<double> shares;
  EXPECT_TRUE(WaitUntil([&] { return BarsShown(window, &shares); }, 30000))
      << "bar shares " << SharesText(shares);

  ASSERT_TRUE(PostMessageW(window, WM_CLIENT_COMMAND, CLIENT_COMMAND_QUIT, 0));
  EXPECT_EQ(WaitForSingleObject(client, 30000), WAIT_OBJECT_0);
  DWORD exitCode = 1234;
  GetExitCodeProcess(client, &exitCode);
  CloseHandle(client);
  EXPECT_EQ(exitCode, 0u);
  std::vector<BoxRecord> seen = boxes.Boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].CaptionUtf8(), u8"错误");
  EXPECT_EQ(seen[0].TextUtf8(), u8"打开音频播放器失败，请检查设备");
  EXPECT_EQ(seen[0].owner, nullptr);
  EXPECT_TRUE(seen[0].topmost) << "system-modal";
}

}  // namespace
