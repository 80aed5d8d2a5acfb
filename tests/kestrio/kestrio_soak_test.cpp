// Kestrio.exe started and stopped again and again: each cycle starts it under the launcher
// double against a stream-host double with impairments drawn for the cycle (lost, repeated,
// reordered, late, cut and scrambled datagrams, a stream that stalls or never comes, late
// delay echoes), full screen or in a window, with or without a loading picture that the
// launcher may drop, and stops it at a drawn moment in one of the ways a run ends: the launcher's
// quit command, the window closed, the host dropping the control stream, Ctrl+Shift+Enter.
// Every cycle must end with the exit code and the notices of its way, no crash dump, no
// process left behind; what the process holds as it ends (handles, GDI and USER objects,
// recorded by the shared-data double inside it) stays within a small margin for each way.
//
// Settings (README "Test settings"): KESTRIO_SOAK_CYCLES (default 100) and KESTRIO_SOAK_SEED
// (the draws; the run's seed and each cycle's plan are printed).
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kestrio_run.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "running_programs.h"
#include "seeded_run.h"
#include "sibling_program.h"
#include "test_folder.h"

namespace {

enum StopKind {
  STOP_LAUNCHER_QUIT,    // the launcher's command 0x1003
  STOP_WINDOW_CLOSED,    // WM_CLOSE to the streaming window
  STOP_HOST_DISCONNECT,  // the host drops the control stream
  STOP_CTRL_SHIFT_ENTER, // typed into the streaming window
  STOP_KINDS,
};

const char* const kStopNames[STOP_KINDS] = {"launcher quit", "window closed", "host disconnect",
                                            "Ctrl+Shift+Enter"};


const char kLostStreamText[] = u8"网络波动导致连接断开，请重新连接(0x5003)。";

// The latest stop moment, counted from the start notice (or the window): the client's start
// check (the 0x5004 message, ten seconds after the start) never comes within a cycle.
const DWORD kLatestStopMs = 2500;

class Random : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
};

enum StreamKind { STREAM_LOOPING, STREAM_STALLS, STREAM_NONE };
const char* const kStreamNames[] = {"looping", "stalls", "none"};

struct Plan {
  uint64_t seed = 0;
  StopKind stop = STOP_LAUNCHER_QUIT;
  DWORD momentMs = 0;
  bool fromLauncherStart = false;  // the quit command counted from the launcher's start
  WORD lastKey = VK_RETURN;        // of Ctrl, Shift and Enter, the one that goes down last
  StreamKind stream = STREAM_LOOPING;
  bool fullScreen = true;
  bool loadingPicture = false;
  int dropPictureAfterMs = -1;  // the launcher's command 2, from its start; -1: none
  std::vector<std::wstring> hostArgs;
  std::string impairments;  // as given to the host, for the printout
};

// One impairment rule of the host double.
std::string ImpairRule(Random* random) {
  std::string action;
  switch (random->Below(6)) {
    case 0: action = "drop"; break;
    case 1: action = "dup"; break;
    case 2: action = "swap:" + std::to_string(random->Between(1, 4)); break;
    case 3: action = "delay:" + std::to_string(random->Between(1, 150)); break;
    case 4: action = "cut:" + std::to_string(random->Between(1, 40)); break;
    default: action = "garbage"; break;
  }
  const std::string target = random->Below(3) == 0 ? "p" + std::to_string(random->Below(400))
                                                   : "every:" + std::to_string(random->Between(2, 40));
  return action + "@" + target;
}

// Every way of stopping comes round in turn; the rest of a cycle is drawn from its seed.
Plan MakePlan(uint64_t seed, int cycle) {
  Random random(seed);
  Plan plan;
  plan.seed = seed;
  plan.stop = static_cast<StopKind>(cycle % STOP_KINDS);
  plan.momentMs = random.Below(kLatestStopMs + 1);
  plan.fromLauncherStart = random.Below(3) == 0;
  const WORD keys[] = {VK_RETURN, VK_SHIFT, VK_CONTROL};
  plan.lastKey = keys[random.Below(3)];
  const uint32_t stream = random.Below(20);
  plan.stream = stream < 11 ? STREAM_LOOPING : stream < 17 ? STREAM_STALLS : STREAM_NONE;
  plan.fullScreen = random.Below(4) != 0;
  plan.loadingPicture = random.Below(2) == 0;
  if (random.Below(2) == 0) plan.dropPictureAfterMs = static_cast<int>(random.Below(4000));

  std::vector<std::wstring>& args = plan.hostArgs;
  if (plan.stream != STREAM_NONE) {
    // Without --loop the clip ends after 120 frames: two or four seconds.
    const wchar_t* clip = random.Below(3) == 0 ? L"testpattern_hevc.265" : L"testpattern_h264.264";
    args = {L"--video-clip", ProgramBesideSelf(clip), L"--audio-opus",
            ProgramBesideSelf(L"tone_opus.raw"), L"--fps", random.Below(2) ? L"60" : L"30"};
    if (plan.stream == STREAM_LOOPING) args.push_back(L"--loop");
    for (const char* stream : {"video", "audio"}) {
      const uint32_t rules = random.Below(4);
      for (uint32_t i = 0; i < rules; ++i) {
        const std::string rule = ImpairRule(&random);
        args.push_back(std::wstring(L"--") + Widen(stream) + L"-impair");
        args.push_back(Widen(rule));
        plan.impairments += std::string(" ") + stream + ":" + rule;
      }
    }
  }
  if (random.Below(2) == 0) {
    const std::string echo = "echo:" + std::to_string(random.Below(300));
    args.push_back(L"--probe-reply");
    args.push_back(Widen(echo));
    plan.impairments += " probe:" + echo;
  }
  if (plan.stop == STOP_HOST_DISCONNECT) {
    args.push_back(L"--disconnect-after-ms");
    args.push_back(std::to_wstring(plan.momentMs));
  }
  return plan;
}

std::string Describe(const Plan& plan) {
  char head[160];
  snprintf(head, sizeof head, "seed 0x%016llx %s after %lu ms%s", static_cast<unsigned long long>(plan.seed),
           kStopNames[plan.stop], static_cast<unsigned long>(plan.momentMs),
           plan.stop == STOP_LAUNCHER_QUIT && plan.fromLauncherStart ? " of the launcher's start" : "");
  std::string text = head;
  if (plan.stop == STOP_CTRL_SHIFT_ENTER) {
    text += plan.lastKey == VK_RETURN ? ", Enter last" : plan.lastKey == VK_SHIFT ? ", Shift last" : ", Ctrl last";
  }
  text += plan.fullScreen ? "; full screen" : "; windowed";
  if (plan.loadingPicture) text += ", loading picture";
  if (plan.dropPictureAfterMs >= 0) text += ", dropped after " + std::to_string(plan.dropPictureAfterMs) + " ms";
  text += std::string("; stream ") + kStreamNames[plan.stream] + plan.impairments;
  return text;
}

// Steps run in order: a quit drawn before the drop of the picture comes right after it.
std::string LauncherScript(const Plan& plan) {
  std::string script;
  if (plan.dropPictureAfterMs >= 0) script = "after=" + std::to_string(plan.dropPictureAfterMs) + " command=2\n";
  if (plan.stop != STOP_LAUNCHER_QUIT) return script;
  const std::string after = "after=" + std::to_string(plan.momentMs) + " command=0x1003\n";
  // From the launcher's start, the command may reach the client while it still starts up.
  return script + (plan.fromLauncherStart ? after : "on=notify:0x1003:0 " + after);
}

// Ctrl, Shift and Enter down with `last` last, then all up again.
void TypeCtrlShiftEnter(WORD last) {
  std::vector<WORD> order;
  for (WORD key : {VK_CONTROL, VK_SHIFT, VK_RETURN}) {
    if (key != last) order.push_back(key);
  }
  order.push_back(last);
  std::vector<std::pair<WORD, bool>> keys;
  for (WORD key : order) keys.emplace_back(key, true);
  for (auto key = order.rbegin(); key != order.rend(); ++key) keys.emplace_back(*key, false);
  TypeKeys(keys);
}

// Left behind by a cycle: the client, its launcher, or a crash's debugger. The tests that start
// the client run alone, so any such process is this test's.
std::string LeftoverPrograms() {
  std::string left;
  WaitUntil(
      [&] {
        std::map<std::wstring, int> running = RunningPrograms();
        left.clear();
        for (const wchar_t* name : {L"kestrio.exe", L"launcher.exe", L"winedbg.exe"}) {
          if (running.count(name)) left += Narrow(name) + " ";
        }
        return left.empty();
      },
      5000);
  return left;
}

// The time stamp of a host record line: ms since the host's start.
double HostTime(const std::string& line) { return strtod(line.c_str(), nullptr); }

// Whether both side channels had connected before the host's first `event` line.
bool SideChannelsBefore(const HostDouble& host, const char* event) {
  const std::vector<std::string> marks = host.Lines(event), sides = host.Lines("side-connect");
  return !marks.empty() && sides.size() >= 2 && HostTime(sides[1]) < HostTime(marks[0]);
}

// The frames the host sent before the control stream ended: how long the client streamed.
size_t FramesSentWhileConnected(const HostDouble& host) {
  double end = 1e300;
  for (const char* event : {"disconnecting", "disconnect"}) {
    for (const std::string& line : host.Lines(event)) {
      // Not a connection that ended before it was complete.
      if (line.find(" peer=0 ") == std::string::npos) end = std::min(end, HostTime(line));
    }
  }
  size_t frames = 0;
  for (const std::string& line : host.Lines("frame-sent")) frames += HostTime(line) < end;
  return frames;
}

struct Counts {
  long long handles = -1, gdi = -1, user = -1;
  // Of the GDI objects, the device contexts and regions. Wine makes a cached device context, with
  // the region it clips to, for each window that draws, and keeps it for another window once
  // that one is gone: how many a process holds at its end is the most its windows (the streaming
  // window, a box and its controls) and the renderer had held at once by then, which the moment
  // decides. 0 where they are not counted apart.
  long long dcs = 0;
  // The GDI objects by kind as the log wrote them, printed so that a spread shows its kind.
  std::string kinds{};
  long long GdiBesideDcs() const { return gdi - dcs; }
};

// The counts log's line of `moment` for process `pid`; -1 everywhere when there is none.
Counts CountsAt(const std::vector<RecordEntry>& log, const char* moment, DWORD pid) {
  Counts counts;
  for (const RecordEntry& entry : EntriesOf(log, moment)) {
    if (entry.Number("pid") != static_cast<long long>(pid)) continue;
    counts = Counts{entry.Number("handles"), entry.Number("gdi"), entry.Number("user"),
                    std::max(0LL, entry.Number("gdi-dc")) + std::max(0LL, entry.Number("gdi-region")),
                    ""};
    const size_t kindsAt = entry.line.find(" gdi-");
    if (kindsAt != std::string::npos) counts.kinds = entry.line.substr(kindsAt + 1);
  }
  return counts;
}

// The launcher's notices of state, game mode and bitrate (not the periodic reports, nor the
// answer to the client's own bitrate request after its first key frame, which comes or not
// with the stream).
std::vector<std::pair<long long, long long>> EventNotices(const std::vector<RecordEntry>& record) {
  std::vector<std::pair<long long, long long>> notices;
  for (const auto& notice : RecordedNotices(record)) {
    if (notice.first != CLIENT_NOTICE_OWN_BITRATE && !IsPeriodicReport(static_cast<WPARAM>(notice.first))) {
      notices.push_back(notice);
    }
  }
  return notices;
}

// What the process holds at its end is compared within each way of ending and window style
// (the framed window's caption and frame hold GDI objects of their own); a stream lost while
// the client still starts (before it told the launcher, or before both side channels were
// connected) ends a process that has started less, a row of its own.
std::string CountsRow(StopKind stop, bool fullScreen, bool lostDuringStart) {
  if (lostDuringStart) return "host disconnect during start";
  return std::string(kStopNames[stop]) + (fullScreen ? ", full screen" : ", windowed");
}

// What a process may hold at its end beyond the typical end of its row, for what the moment
// decides. Handles: Wine's own event of each thread that has waited on a socket (made at the
// thread's first wait, gone with the thread, so that a process that ends on a lost stream keeps
// those of the threads still running), a side channel's socket and event open or not.
// GDI objects beside the device contexts: the loading picture's bitmap, dropped or not, the
// pushed cursor made or not, what the window had drawn before an early stop. The window's USER
// objects do not vary. A leak of one handle or object per frame, per datagram or per cursor
// pushed shows far beyond: a row's runs stream from nothing to two and a half seconds, tens of
// frames and hundreds of datagrams apart (the frames are printed beside the counts).
const Counts kMargin = {12, 6, 0};
// The device contexts and their regions vary with what the windows had drawn by the end (a box's
// controls painted or not, the renderer's drawing begun or not): a few contexts, each with its
// region. A context taken and not given back per frame or per paint adds a context and its
// region each time; eight contexts beyond the typical end stay within.
const long long kDcMargin = 16;
// A process that ends on a lost stream ends without its shut-down: its threads are cut off
// wherever they are, a drawing in flight with the memory contexts and bitmaps it holds (two
// contexts and six bitmaps of a paint cut off seen beside the GDI objects a clean end keeps).
// These rows, too, stream from nothing to over a hundred frames, so a leak per frame still
// shows far beyond.
const long long kCutOffDrawingMargin = 10;

// Wine's PulseAudio layer now and then fails its own assertion ("'!e->dead' failed at
// mainloop.c") when a process ends while its sound thread is still playing, as the client does
// when the stream is lost; the process then ends with this code and no dump of ours. Or its
// main loop trips glibc's ("pthread_mutex_lock.c: ... FUTEX_OWNER_DIED") over a mutex whose
// thread the process's end took away: the exit code is the client's own, but the process's
// last moments (the shared-data double's record of its end) never come. Neither is the
// client's doing, so such a cycle is run again, a few times a run at most. So is one whose end
// never comes once the lost stream's box was answered: all the client does then is the C
// runtime's exit, and Wine's process end now and then never gets through (seen deadlocked inside
// NtTerminateProcess with every other thread gone, a signal handler waiting for a lock the
// interrupted server call holds, and held up before the other threads were ended); the launcher
// kills it at its time-out. A client that hangs before its box, or in an orderly stop, fails.
const DWORD kWineSoundAbort = 0xC0000029;
const int kMostWineEndFaults = 3;

struct Tally {
  int cycles = 0;
  int expectedExits = 0;
  int dumps = 0;
  int leftovers = 0;
  int perKind[STOP_KINDS] = {0};
  int disconnectsBeforeStarted = 0;
  int wineEndFaults = 0;
  std::map<std::string, std::vector<Counts>> atExit;  // by CountsRow
  std::map<std::string, std::vector<size_t>> framesSent;  // by CountsRow, beside atExit
};

class KestrioSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the ANSI code page is 936";
  }

  // Runs one cycle; false when it could not be driven to its end. `redo` is set, and nothing
  // checked, when Wine cut short or held up the process's end (see kWineSoundAbort).
  bool RunCycle(const Plan& plan, Tally* tally, bool* redo) {
    *redo = false;
    // A game mode or bitrate stored by an earlier run would add requests of its own.
    DeleteFileW(JoinPath(ClientLog::Folder(), L"Kestrio.ini").c_str());
    TestFolder folder;
    if (plan.loadingPicture) {
      const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
      EXPECT_TRUE(WriteQuarteredPng(JoinPath(folder.Path(), L"loading.png"), 64, 48, colours));
    }
    HostDouble host;
    std::string error;
    if (!host.Start(plan.hostArgs, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (plan.stop == STOP_CTRL_SHIFT_ENTER) PointerToMidScreen();
    PlexcoreSettings settings;
    settings.UseHost(host);
    settings.fullScreen = plan.fullScreen ? 1 : 0;
    settings.countsLog = JoinPath(folder.Path(), L"counts.txt");
    LauncherSession launcher(folder.Path());
    if (!launcher.Start(settings, LauncherScript(plan), 60000, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    const DWORD pid = launcher.ClientPid();
    if (pid == 0) {
      ADD_FAILURE() << "the client did not start";
      return false;
    }

    if (plan.stop == STOP_WINDOW_CLOSED) {
      HWND window = FindClientWindow(pid, false, 60000);
      EXPECT_NE(window, nullptr) << "no streaming window";
      Sleep(plan.momentMs);
      EXPECT_TRUE(window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0));
    } else if (plan.stop == STOP_CTRL_SHIFT_ENTER) {
      // Typed keys go to the foreground window, and only a visible one can be that; they keep
      // their state once the window took in the pointer's entering (kestrio_run.h).
      HWND window = FindClientWindow(pid, true, 60000);
      EXPECT_NE(window, nullptr) << "the streaming window never showed";
      const DWORD shown = GetTickCount();
      if (window != nullptr && !WaitUntil([&] { return HostHeardMouseMove(host); }, 10000)) {
        ADD_FAILURE() << "the streaming window did not take in the pointer's entering: no mouse move at the host";
        PostMessageW(window, WM_CLOSE, 0, 0);
        window = nullptr;
      }
      printf("soak: the pointer's entering taken in %lu ms after the window showed\n",
             static_cast<unsigned long>(GetTickCount() - shown));
      Sleep(plan.momentMs);
      if (window != nullptr) {
        SetForegroundWindow(window);
        // Keys that come while the foreground window has no focus yet reach it as system
        // keys, which it leaves to the default handling.
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        auto focused = [&] {
          GUITHREADINFO info = {};
          info.cbSize = sizeof info;
          return GetForegroundWindow() == window && GetGUIThreadInfo(thread, &info) && info.hwndFocus == window;
        };
        if (WaitUntil(focused, 5000)) {
          TypeCtrlShiftEnter(plan.lastKey);
        } else {
          ADD_FAILURE() << "the streaming window has no keyboard focus";
          PostMessageW(window, WM_CLOSE, 0, 0);
        }
      }
    }

    LauncherResult run = launcher.Finish();
    SCOPED_TRACE(run.recordText);
    const std::wstring dumpPath = JoinPath(folder.Path(), L"Kestrio.dmp");
    const bool dumpWritten = GetFileAttributesW(dumpPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool orderly = plan.stop != STOP_HOST_DISCONNECT;
    const DWORD expectedExit = orderly ? 0 : 1;
    const std::vector<RecordEntry> counts = ParseRecord(ReadWholeFile(settings.countsLog));
    const bool endRecorded = CountsAt(counts, "process-exit", pid).handles >= 0;
    const bool soundAbort = run.exitCode == std::optional<DWORD>(kWineSoundAbort);
    const bool endCutShort = run.exitCode == std::optional<DWORD>(expectedExit) && !endRecorded;
    const std::vector<RecordEntry> timeouts = EntriesOf(run.record, "timeout");
    const std::vector<RecordEntry> lostStreamBoxes = EntriesOf(run.record, "box");
    const bool endHeldUp = !orderly && !endRecorded && !timeouts.empty() && lostStreamBoxes.size() == 1 &&
                           lostStreamBoxes[0].Text("answered") == "IDOK";
    // Under Wine the other threads of a process that ends can run on for a moment while it
    // unloads its libraries; one that runs into an unloaded one faults, and the end cuts off the
    // dump it begins (no header). A crash while the client streams ends the process with the
    // fault's code instead, its dump written whole.
    const bool dumpCutOffByEnd = dumpWritten && run.exitCode == std::optional<DWORD>(expectedExit) &&
                                 endRecorded && ReadWholeFile(dumpPath).rfind("MDMP", 0) != 0;
    if ((soundAbort || endCutShort || endHeldUp || dumpCutOffByEnd) && (!dumpWritten || dumpCutOffByEnd) &&
        LeftoverPrograms().empty()) {
      printf("soak: Wine %s the process's end (exit 0x%08lx, threads left %lld); the cycle is run again\n",
             endHeldUp ? "held up" : dumpCutOffByEnd ? "cut off a thread's dump at" : "cut short",
             static_cast<unsigned long>(run.exitCode.value_or(0)),
             timeouts.empty() ? 0LL : timeouts[0].Number("client-threads"));
      fflush(stdout);
      tally->wineEndFaults++;
      *redo = true;
      return true;
    }
    tally->cycles++;

    // The way's exit code, the notices it gives and the boxes it shows.
    bool lostDuringStart = false;
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(expectedExit));
    EXPECT_TRUE(EntriesOf(run.record, "timeout").empty()) << "the client did not end";
    if (run.exitCode == std::optional<DWORD>(expectedExit)) tally->expectedExits++;
    const std::vector<std::pair<long long, long long>> started = {{CLIENT_NOTICE_STATE, CLIENT_STATE_STARTED}};
    std::vector<std::pair<long long, long long>> stopped = started;
    stopped.push_back({CLIENT_NOTICE_STATE, CLIENT_STATE_STOPPED});
    const auto notices = EventNotices(run.record);
    std::vector<RecordEntry> boxes = EntriesOf(run.record, "box");
    if (orderly) {
      EXPECT_EQ(notices, stopped);
      EXPECT_TRUE(boxes.empty()) << "a box in an orderly run";
    } else {
      // The stream may be lost before the client had told the launcher it started; it never
      // tells it that it stopped, for it ends without its shut-down.
      if (notices.empty()) {
        tally->disconnectsBeforeStarted++;
        lostDuringStart = true;
      } else {
        lostDuringStart = !SideChannelsBefore(host, "disconnecting");
        EXPECT_EQ(notices, started);
      }
      EXPECT_EQ(boxes.size(), 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].Text("text"), kLostStreamText);
        EXPECT_EQ(boxes[0].Text("owner"), "null");
      }
    }
    if (orderly) {
      // The shut-down's farewell to the host is the last option it hears; it may arrive a
      // moment after the client has ended.
      auto lastOption = [&] {
        std::vector<std::string> options = host.Lines("option");
        if (options.empty()) return std::string();
        const std::string& line = options.back();
        size_t at = line.find("option=");
        return line.substr(at, line.find(" check=") - at);
      };
      EXPECT_TRUE(WaitUntil([&] { return lastOption() == "option=6 value=0"; }, 5000))
          << "the host did not hear the quit last: " << lastOption();
    }

    // No crash: no dump, no crash's exit code, nothing left running.
    const bool dumped = dumpWritten;
    EXPECT_FALSE(dumped) << "a crash dump";
    tally->dumps += dumped;
    const std::string left = LeftoverPrograms();
    EXPECT_EQ(left, "") << "left running";
    tally->leftovers += !left.empty();

    // What the process held when it stored its window and as it ended.
    const Counts start = CountsAt(counts, "window-stored", pid), end = CountsAt(counts, "process-exit", pid);
    EXPECT_GE(end.handles, 0) << "the process's end was not recorded";
    const std::string row = CountsRow(plan.stop, plan.fullScreen, lostDuringStart);
    const size_t frames = FramesSentWhileConnected(host);
    if (end.handles >= 0) {
      tally->atExit[row].push_back(end);
      tally->framesSent[row].push_back(frames);
    }
    printf("soak %s: exit %ld; the host sent %zu frames; handles %lld -> %lld, gdi %lld -> %lld (device contexts"
           " and regions %lld -> %lld), user %lld -> %lld; at exit %s\n",
           row.c_str(), run.exitCode ? static_cast<long>(*run.exitCode) : -1L, frames, start.handles, end.handles,
           start.gdi, end.gdi, start.dcs, end.dcs, start.user, end.user, end.kinds.c_str());
    fflush(stdout);
    return true;
  }
};

TEST_F(KestrioSoakTest, RandomStopsEndAsTheyShould) {
  const uint64_t cycles = SettingNumber("KESTRIO_SOAK_CYCLES", 100);
  const uint64_t runSeed = SettingNumber("KESTRIO_SOAK_SEED", 0x4B35CA7ull);
  printf("soak: %llu cycles, seed 0x%llx\n", static_cast<unsigned long long>(cycles),
         static_cast<unsigned long long>(runSeed));
  Tally tally;
  const ULONGLONG start = GetTickCount64();
  for (uint64_t cycle = 0; cycle < cycles; ++cycle) {
    Random seeds(runSeed + cycle);
    const Plan plan = MakePlan(seeds.Next(), static_cast<int>(cycle));
    printf("soak cycle %llu: %s\n", static_cast<unsigned long long>(cycle), Describe(plan).c_str());
    fflush(stdout);
    SCOPED_TRACE(Describe(plan));
    tally.perKind[plan.stop]++;
    bool redo = true;
    bool driven = true;
    while (redo && driven && tally.wineEndFaults <= kMostWineEndFaults) {
      driven = RunCycle(plan, &tally, &redo);
    }
    if (!driven || redo) break;
  }
  const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
  printf("soak: %d cycles in %.0f s;", tally.cycles, seconds);
  for (int kind = 0; kind < STOP_KINDS; ++kind) printf(" %s %d,", kStopNames[kind], tally.perKind[kind]);
  printf(" exit codes as expected %d, dumps %d, leftover processes %d, lost before the start notice %d,"
         " run again after Wine cut short or held up the process's end %d\n",
         tally.expectedExits, tally.dumps, tally.leftovers, tally.disconnectsBeforeStarted, tally.wineEndFaults);
  EXPECT_EQ(tally.cycles, static_cast<int>(cycles));
  EXPECT_LE(tally.wineEndFaults, kMostWineEndFaults) << "Wine cut short or held up the client's end again and again";

  // Within each row, no run ends holding more than the row's typical end (its median) beyond the
  // margin. Not its leanest: a stream lost just after the start can end a process that had not
  // yet made all it makes, which is no leak; a leak makes the runs that streamed long stand out
  // above the rest.
  for (const auto& row : tally.atExit) {
    const std::vector<Counts>& ends = row.second;
    struct Spread {
      long long lowest, typical, highest;
    };
    auto spreadOf = [&](long long (*value)(const Counts&)) {
      std::vector<long long> values;
      for (const Counts& end : ends) values.push_back(value(end));
      std::sort(values.begin(), values.end());
      return Spread{values.front(), values[values.size() / 2], values.back()};
    };
    const Spread handles = spreadOf([](const Counts& c) { return c.handles; });
    const Spread gdi = spreadOf([](const Counts& c) { return c.gdi; });
    const Spread dcs = spreadOf([](const Counts& c) { return c.dcs; });
    const Spread beside = spreadOf([](const Counts& c) { return c.GdiBesideDcs(); });
    const Spread user = spreadOf([](const Counts& c) { return c.user; });
    const auto frames = std::minmax_element(tally.framesSent[row.first].begin(), tally.framesSent[row.first].end());
    printf("soak %s at exit (%zu, the host sent %zu..%zu frames), lowest..typical..highest: handles"
           " %lld..%lld..%lld, gdi %lld..%lld..%lld (device contexts and regions %lld..%lld..%lld, the rest"
           " %lld..%lld..%lld), user %lld..%lld..%lld\n",
           row.first.c_str(), ends.size(), *frames.first, *frames.second, handles.lowest, handles.typical,
           handles.highest, gdi.lowest, gdi.typical, gdi.highest, dcs.lowest, dcs.typical, dcs.highest,
           beside.lowest, beside.typical, beside.highest, user.lowest, user.typical, user.highest);
    // How far a start got before the stream was lost is the moment's, not a leak.
    if (row.first == CountsRow(STOP_HOST_DISCONNECT, true, true)) continue;
    EXPECT_LE(handles.highest, handles.typical + kMargin.handles) << row.first;
    const bool cutOff = row.first.rfind(kStopNames[STOP_HOST_DISCONNECT], 0) == 0;
    EXPECT_LE(beside.highest, beside.typical + kMargin.gdi + (cutOff ? kCutOffDrawingMargin : 0))
        << row.first << ": GDI objects beside the device contexts";
    EXPECT_LE(dcs.highest, dcs.typical + kDcMargin) << row.first << ": device contexts and their regions";
    EXPECT_LE(user.highest, user.typical + kMargin.user) << row.first;
  }
}

}  // namespace
