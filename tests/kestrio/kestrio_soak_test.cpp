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
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestrio_run.h"
#include "kestrio_test_settings.h"
#include "launcher_notice.h"
#include "launcher_stand_in.h"
#include "running_programs.h"
#include "seeded_run.h"
#include "sibling_program.h"
#include "test_folder.h"
#include "text_lines.h"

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

// Every way of stopping comes round in turn, and every fourth round of them runs in a window, so
// that each way's windowed runs make a row of their own (CountsRow) at the default cycle count;
// the rest of a cycle is drawn from its seed.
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
  plan.fullScreen = cycle / STOP_KINDS % 4 != 3;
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

std::string HexText(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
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
// decides. A leak of one handle or object per frame, per datagram or per cursor pushed shows far
// beyond any of these: a row's runs stream from nothing to two and a half seconds, tens of frames
// and hundreds of datagrams apart (the frames are printed beside the counts).
struct Margins {
  long long handles, gdiBesideDcs, dcs, user;
};
// An orderly end stops the client's own threads and closes its channels before the process
// ends. Handles: the core's receive and ping threads of both streams run on after the shut-down,
// each with Wine's own event once it has waited on a socket, which a stop before the stream came
// has not yet made; four at most, six stay within. GDI objects beside the device contexts: the loading
// picture's bitmap, dropped or not, the pushed cursor made or not, what the window had drawn
// before an early stop. The device contexts and their regions vary with what the windows had
// drawn by the end (a box's controls painted or not, the renderer's drawing begun or not): a few
// contexts, each with its region; a context taken and not given back per frame or per paint adds
// a context and its region each time, and eight contexts beyond the typical end stay within. The
// window's USER objects do not vary.
const Margins kOrderlyMargins = {6, 6, 16, 0};
// A process that ends on a lost stream ends without its shut-down: its threads are cut off
// wherever they are. Handles: Wine's own event of each thread that has waited on a socket (made
// at the thread's first wait, gone with the thread), so that such a process keeps those of the
// threads still running, and a side channel's socket and event open or not. GDI objects: also
// a drawing in flight with the memory contexts and bitmaps it holds (two contexts and six bitmaps
// of a paint cut off seen beside the GDI objects a clean end keeps), ten more.
const Margins kLostStreamMargins = {12, 16, 16, 0};

// Ends that the system, not the client, can cut short or hold up under Wine, each seen in runs
// of this soak. Wine's PulseAudio layer now and then fails its own assertion ("'!e->dead' failed
// at mainloop.c") when a process ends while its sound thread still plays, as the client does when
// the stream is lost, and ends it with 0xC0000029; or its main loop trips glibc's
// ("pthread_mutex_lock.c: ... FUTEX_OWNER_DIED") over a mutex whose thread the process's end took
// away, and the process ends with the client's code but without its last moments (the
// shared-data double's record of its end). Wine's process end itself now and then never gets
// through (seen deadlocked inside NtTerminateProcess, a signal handler waiting for a lock that
// the interrupted server call holds), and the launcher kills the client at its time-out. And a
// thread that Wine lets run on for a moment while the ending process unloads its libraries can
// fault in one of them, the end cutting off the dump it begins. A cycle is run again, once, only
// on evidence that the client's own code had finished or was not involved, printed beside the
// verdict: the test build's end record (KESTRIO_TEST_END_RECORD) of the client's last step, the
// faulting address outside the program's image, Wine's own assertion text in the run's output,
// the launcher's stacks of a client it killed held inside the system's box (HeldInsideTheBox). A
// client that hangs or crashes in its own code, or before its last step without such stacks,
// fails.
enum SystemEndFault {
  END_HELD_UP,        // no end came after the client's last step
  END_CUT_SHORT,      // the client's code, but the process's last moments never came
  SOUND_LAYER_ABORT,  // Wine's sound layer ended the process (0xC0000029)
  DUMP_CUT_OFF,       // a thread faulted outside the program as the process ended
  SYSTEM_END_FAULTS,
};
const char* const kSystemEndFaultNames[SYSTEM_END_FAULTS] = {"end held up", "end cut short", "sound layer's abort",
                                                             "dump cut off"};
const DWORD kWineSoundAbort = 0xC0000029;

// The test build's end record of process `pid` (kestrio_test_settings.h): its last step's exit
// code, and the fault its crash filter saw.
struct EndRecord {
  std::optional<long long> endCode;
  std::optional<RecordEntry> crash;
  bool crashAfterEnd = false;
  std::string text;
};

EndRecord ReadEndRecord(const std::wstring& path, DWORD pid) {
  EndRecord record;
  for (const RecordEntry& entry : ParseRecord(ReadWholeFile(path))) {
    if (entry.Number("pid") != static_cast<long long>(pid)) continue;
    record.text += (record.text.empty() ? "" : "; ") + entry.line;
    if (entry.kind == "end" && !record.endCode) record.endCode = entry.Number("code");
    if (entry.kind == "crash" && !record.crash) {
      record.crash = entry;
      record.crashAfterEnd = record.endCode.has_value();
    }
  }
  if (record.text.empty()) record.text = "nothing recorded";
  return record;
}

// A frame of the launcher's stack lines, "module!symbol", its module in lower case.
struct StackFrame {
  std::string module, symbol;
};

std::vector<StackFrame> FramesOf(const RecordEntry& stack) {
  std::vector<StackFrame> frames;
  const std::string text = stack.Text("frames");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string frame = text.substr(at, end - at);
    const size_t bang = frame.find('!');
    StackFrame parsed{frame.substr(0, bang), bang == std::string::npos ? "" : frame.substr(bang + 1)};
    for (char& c : parsed.module) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    frames.push_back(parsed);
    at = end + 1;
  }
  return frames;
}

// The call of the client's that thread `thread` was inside when the launcher killed the client:
// its frame just above the client's own, from the launcher's stack lines; empty when the stack did
// not reach the client.
std::optional<StackFrame> CallOfTheClient(const std::vector<RecordEntry>& record, long long thread) {
  for (const RecordEntry& stack : EntriesOf(record, "stack")) {
    if (stack.Number("thread") != thread || stack.Number("reached-client") != 1) continue;
    const std::vector<StackFrame> frames = FramesOf(stack);
    if (frames.size() >= 2) return frames[frames.size() - 2];
  }
  return std::nullopt;
}

// An end held up inside the lost stream's box: the box was answered, but the thread that showed
// it is still inside the system's box call, and the window's thread is inside the system's window
// code rather than a wait of the client's. Taking the box down waits only on the system and on
// the window's thread (the messages it sends there), and the client's code after the box never
// ran. Seen once: the window's thread drawing its caption's icon inside libX11, waiting for a
// reply another thread's error handling had taken, the box's thread waiting for the system's lock
// that drawing held. Empty when the stacks do not show it.
std::string HeldInsideTheBox(const std::vector<RecordEntry>& record) {
  const std::vector<RecordEntry> boxes = EntriesOf(record, "box");
  const std::vector<RecordEntry> timeouts = EntriesOf(record, "timeout");
  if (boxes.size() != 1 || boxes[0].Text("answered") != "IDOK" || timeouts.empty()) return "";
  const std::optional<StackFrame> boxCall = CallOfTheClient(record, boxes[0].Number("thread"));
  if (!boxCall || boxCall->module != "user32.dll" || boxCall->symbol != "MessageBoxW") return "";
  std::string evidence = "the answered box's thread still inside user32.dll!MessageBoxW";
  const long long windowThread = timeouts[0].Number("window-thread");
  if (windowThread != boxes[0].Number("thread")) {
    const std::optional<StackFrame> windowCall = CallOfTheClient(record, windowThread);
    if (!windowCall || (windowCall->module != "user32.dll" && windowCall->module != "win32u.dll" &&
                        windowCall->module != "gdi32.dll")) {
      return "";
    }
    evidence += ", the window's thread inside " + windowCall->module + "!" + windowCall->symbol;
  }
  return evidence;
}

// The run's own output, where the own-session script sends the standard error of every Wine
// process of the session: Wine and the libraries below it write their assertions there.
class SessionOutput {
 public:
  SessionOutput() {
    char unixPath[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("OWN_SESSION_OUTPUT", unixPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || unixPath[0] != '/') return;
    path_ = L"Z:" + Widen(unixPath);
    for (wchar_t& c : path_) c = c == L'/' ? L'\\' : c;
    from_ = ReadWholeFile(path_).size();
  }
  // The assertion lines written since this object was made.
  std::vector<std::string> NewAssertions() const {
    std::vector<std::string> lines;
    if (path_.empty()) return lines;
    const std::string text = ReadWholeFile(path_);
    for (const std::string& line : NonEmptyLines(text.substr(std::min(from_, text.size())))) {
      if (line.find("Assertion ") != std::string::npos && line.find(" failed") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  bool Available() const { return !path_.empty(); }

 private:
  std::wstring path_;
  size_t from_ = 0;
};

struct Tally {
  int cycles = 0;
  int expectedExits = 0;
  int dumps = 0;
  int leftovers = 0;
  int perKind[STOP_KINDS] = {0};
  int disconnectsBeforeStarted = 0;
  int systemEndFaults[SYSTEM_END_FAULTS] = {0};
  std::map<std::string, std::vector<Counts>> atExit;  // by CountsRow
  std::map<std::string, std::vector<size_t>> framesSent;  // by CountsRow, beside atExit
};

class KestrioSoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 936u) << "run with LC_ALL=zh_CN.UTF-8 so the ANSI code page is 936";
  }

  // Runs one cycle; false when it could not be driven to its end. `redo` is set, and nothing
  // else checked, when the system cut short or held up the process's end and left the evidence
  // of it (see SystemEndFault).
  bool RunCycle(const Plan& plan, Tally* tally, std::optional<SystemEndFault>* redo) {
    redo->reset();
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
    const std::wstring endRecordPath = JoinPath(folder.Path(), L"end-record.txt");
    const SessionOutput output;
    LauncherSession launcher(folder.Path());
    if (!launcher.Start(settings, LauncherScript(plan), 60000, &error,
                        {L"" END_RECORD_ENV_VAR L"=" + endRecordPath})) {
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
    const std::vector<RecordEntry> timeouts = EntriesOf(run.record, "timeout");
    // Under Wine the other threads of a process that ends can run on for a moment while it
    // unloads its libraries; one that runs into an unloaded one faults, and the end cuts off the
    // dump it begins (no header). A crash while the client streams ends the process with the
    // fault's code instead, its dump written whole.
    const bool dumpCutOff = dumpWritten && run.exitCode == std::optional<DWORD>(expectedExit) && endRecorded &&
                            ReadWholeFile(dumpPath).rfind("MDMP", 0) != 0;
    std::optional<SystemEndFault> fault;
    if (!timeouts.empty() && !endRecorded) {
      fault = END_HELD_UP;
    } else if (run.exitCode == std::optional<DWORD>(kWineSoundAbort)) {
      fault = SOUND_LAYER_ABORT;
    } else if (run.exitCode == std::optional<DWORD>(expectedExit) && !endRecorded) {
      fault = END_CUT_SHORT;
    } else if (dumpCutOff) {
      fault = DUMP_CUT_OFF;
    }
    if (fault) {
      const EndRecord ends = ReadEndRecord(endRecordPath, pid);
      const std::vector<std::string> assertions = output.NewAssertions();
      const bool lastStepReached = ends.endCode == std::optional<long long>(expectedExit);
      std::string evidence;
      switch (*fault) {
        case END_HELD_UP:
          evidence = lastStepReached ? "the client's last step was reached" : HeldInsideTheBox(run.record);
          break;
        case END_CUT_SHORT:
          if (lastStepReached) evidence = "the client's last step was reached";
          break;
        case SOUND_LAYER_ABORT:
          if (!assertions.empty()) evidence = "Wine's own assertion in the run's output";
          break;
        case DUMP_CUT_OFF:
          if (lastStepReached && ends.crashAfterEnd && ends.crash->Number("in-program") == 0) {
            evidence = "the fault came after the client's last step, outside the program";
          }
          break;
        default:
          break;
      }
      const std::string seen = "exit 0x" + HexText(run.exitCode.value_or(0)) + ", threads left " +
                               std::to_string(timeouts.empty() ? 0LL : timeouts[0].Number("client-threads")) +
                               "; end record: " + ends.text + "; assertions in the run's output: " +
                               (output.Available() ? std::to_string(assertions.size()) : "no output to read") +
                               (assertions.empty() ? "" : ", the first: " + assertions[0]);
      const std::string left = LeftoverPrograms();
      if (!evidence.empty() && (!dumpWritten || dumpCutOff) && left.empty()) {
        printf("soak: %s by the system (%s); evidence: %s; the cycle is run again\n", kSystemEndFaultNames[*fault],
               seen.c_str(), evidence.c_str());
        fflush(stdout);
        *redo = fault;
        return true;
      }
      printf("soak: %s without evidence that the client's own code had finished (%s)%s\n",
             kSystemEndFaultNames[*fault], seen.c_str(), left.empty() ? "" : ("; left running: " + left).c_str());
      fflush(stdout);
    }
    tally->cycles++;

    // The way's exit code, the notices it gives and the boxes it shows.
    bool lostDuringStart = false;
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(expectedExit));
    EXPECT_TRUE(timeouts.empty()) << "the client did not end";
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

// The stacks that excuse an end held up inside the lost stream's box, and those that do not: the
// frames as the launcher stand-in records them (a box's thread still in its dialog's loop under
// MessageBoxW, a thread asleep in a wait of the client's own, a walk that never reached the client).
TEST(SoakEvidenceTest, AnEndHeldInsideTheAnsweredBoxIsTheSystemsOnlyWhereTheStacksShowIt) {
  const std::string inTheBox = "win32u.dll!,USER32.dll!DIALOG_DoDialogBox,USER32.dll!DialogBoxIndirectParamW,"
                               "USER32.dll!MessageBoxIndirectW,USER32.dll!MessageBoxW,Kestrio.exe!";
  const std::string drawing = "win32u.dll!,USER32.dll!DefWindowProcW,Kestrio.exe!";
  const std::string asleep = "ntdll.dll!,Kestrio.exe!";
  const std::string waiting = "ntdll.dll!,kernelbase.dll!WaitForSingleObject,Kestrio.exe!";
  struct Case {
    const char* what;
    std::string answered, boxStack, windowStack;
    int boxReached, windowThread;
    bool excused;
  };
  const Case cases[] = {
      {"box held, window drawing", "IDOK", inTheBox, drawing, 1, 0x20, true},
      {"box held on the window's own thread", "IDOK", inTheBox, inTheBox, 1, 0x10, true},
      {"asleep after the box", "IDOK", asleep, drawing, 1, 0x20, false},
      {"box held, window waiting in the client", "IDOK", inTheBox, waiting, 1, 0x20, false},
      {"the box's stack not read to the client", "IDOK", inTheBox, drawing, 0, 0x20, false},
      {"box not answered", "NONE", inTheBox, drawing, 1, 0x20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text =
        "box caption=\"x\" text=\"y\" owner=null thread=0x10 answered=" + c.answered + " t=1\n" +
        "stack thread=0x10 reached-client=" + std::to_string(c.boxReached) + " frames=\"" + c.boxStack + "\" t=2\n" +
        "stack thread=0x20 reached-client=1 frames=\"" + c.windowStack + "\" t=2\n" +
        "timeout steps-left=0 client-threads=20 window-thread=0x" + HexText(c.windowThread) + " t=3\n";
    EXPECT_EQ(!HeldInsideTheBox(ParseRecord(text)).empty(), c.excused) << text;
  }
}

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
    std::optional<SystemEndFault> redo;
    bool driven = RunCycle(plan, &tally, &redo);
    if (driven && redo) {
      tally.systemEndFaults[*redo]++;
      driven = RunCycle(plan, &tally, &redo);
      if (driven && redo) {
        tally.systemEndFaults[*redo]++;
        ADD_FAILURE() << "the system cut short or held up this plan's end twice: " << kSystemEndFaultNames[*redo];
      }
    }
    if (!driven || redo) break;
  }
  const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
  printf("soak: %d cycles in %.0f s;", tally.cycles, seconds);
  for (int kind = 0; kind < STOP_KINDS; ++kind) printf(" %s %d,", kStopNames[kind], tally.perKind[kind]);
  printf(" exit codes as expected %d, dumps %d, leftover processes %d, lost before the start notice %d;"
         " run again on the system's evidence:",
         tally.expectedExits, tally.dumps, tally.leftovers, tally.disconnectsBeforeStarted);
  for (int fault = 0; fault < SYSTEM_END_FAULTS; ++fault) {
    printf(" %s %d%s", kSystemEndFaultNames[fault], tally.systemEndFaults[fault],
           fault + 1 < SYSTEM_END_FAULTS ? "," : "\n");
  }
  EXPECT_EQ(tally.cycles, static_cast<int>(cycles));

  // Within each row, no run ends holding more than the row's typical end (its median) beyond the
  // margin. Not its leanest: a stream lost just after the start can end a process that had not
  // yet made all it makes, which is no leak; a leak makes the runs that streamed long stand out
  // above the rest. A row of fewer than three runs has no median below its highest end: it goes
  // unjudged, and is named.
  std::string unjudged;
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
    if (row.first == CountsRow(STOP_HOST_DISCONNECT, true, true)) {
      unjudged += " " + row.first + " (how far the start got),";
      continue;
    }
    if (ends.size() < 3) {
      unjudged += " " + row.first + " (" + std::to_string(ends.size()) + " runs),";
      continue;
    }
    const bool lostStream = row.first.rfind(kStopNames[STOP_HOST_DISCONNECT], 0) == 0;
    const Margins& margin = lostStream ? kLostStreamMargins : kOrderlyMargins;
    EXPECT_LE(handles.highest, handles.typical + margin.handles) << row.first << ": handles";
    EXPECT_LE(beside.highest, beside.typical + margin.gdiBesideDcs)
        << row.first << ": GDI objects beside the device contexts";
    EXPECT_LE(dcs.highest, dcs.typical + margin.dcs) << row.first << ": device contexts and their regions";
    EXPECT_LE(user.highest, user.typical + margin.user) << row.first << ": USER objects";
  }
  if (!unjudged.empty()) unjudged.pop_back();
  printf("soak: rows not judged:%s\n", unjudged.empty() ? " none" : unjudged.c_str());
}

}  // namespace
