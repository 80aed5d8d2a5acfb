// OstraClient.exe started and ended again and again under the doubles. Each run goes through a
// random order of the control's events, the launcher's messages and the user's minimizing, and
// ends in one of the ways a run ends. Every run must end with exit code 0 and the launcher told
// as that way demands, without a crash and without a process left behind; what it holds at its
// end (handles, GDI and USER objects, recorded by the fake control) stays within a small margin
// of the leanest run (its device contexts, of the typical run with as many message boxes open at
// once), and repeating every step more often in one run adds nothing.
//
// Settings (README "Test settings"): OSTRA_SOAK_CYCLES (default 50) and OSTRA_SOAK_SEED (the
// orders; each cycle prints its seed).
#include <gtest/gtest.h>

#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop_messages.h"
#include "loopback_listener.h"
#include "ostra_run.h"
#include "running_programs.h"
#include "seeded_run.h"
#include "test_folder.h"

namespace {

typedef std::vector<std::vector<long long>> Messages;
typedef std::vector<std::string> Lines;

enum EndKind {
  END_DISCONNECTED,     // the control reports a disconnect
  END_CONFIRM_CLOSE,    // the control asks to close
  END_FATAL_ERROR,      // the control reports a fatal error
  END_DIALOG_CLOSED,    // WM_CLOSE to the dialog
  END_REFUSED,          // nothing listens: the control reports the refusal itself
  END_NOT_CONFIGURED,   // the slot has no settings: the client ends at its start
  END_KINDS,
};

const char* const kEndNames[END_KINDS] = {"disconnected", "confirm close", "fatal error",
                                          "dialog closed", "refused", "not configured"};

enum StepKind {
  STEP_RAISE,           // the control raises an event
  STEP_POST,            // the launcher posts a message to the dialog
  STEP_USER_MINIMIZES,  // the user minimizes the dialog
  STEP_USER_RESTORES,
};

struct Step {
  StepKind kind;
  std::string command;  // STEP_RAISE
  UINT message = 0;     // STEP_POST
  std::string handler;  // STEP_POST: the handler whose end is logged
  bool box = false;     // the event shows a box that the launcher double answers
  // The control goes on at once, as the real one does after a failed logon: what comes next
  // arrives while the box is still open, and is handled within the box's own loop.
  bool goOn = false;
};

struct Plan {
  uint64_t seed;
  int slot;
  EndKind end;
  bool holdConnect;
  std::vector<Step> steps;
  long reason = 0;  // END_DISCONNECTED
};

class Random : public SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  size_t Below(size_t bound) { return static_cast<size_t>(Next() % bound); }
};

Step Raise(const std::string& command, bool box = false) { return Step{STEP_RAISE, command, 0, "", box}; }
Step Post(UINT message, const char* handler) { return Step{STEP_POST, "", message, handler, false}; }
Step User(StepKind kind) { return Step{kind, "", 0, "", false}; }
Step GoingOn(Step step) {
  step.goOn = true;
  return step;
}

// Every end kind comes round in turn; the rest of a cycle is drawn from its seed.
Plan MakePlan(uint64_t seed, int cycle) {
  Random random(seed);
  Plan plan;
  plan.seed = seed;
  plan.slot = 1 + static_cast<int>(random.Below(6));
  plan.end = static_cast<EndKind>(cycle % END_KINDS);
  plan.holdConnect = plan.end != END_REFUSED && random.Below(2) == 0;
  plan.reason = static_cast<long>(1 + random.Below(4096));
  if (plan.end == END_REFUSED || plan.end == END_NOT_CONFIGURED) return plan;
  bool connected = !plan.holdConnect;
  const size_t steps = random.Below(8);
  for (size_t i = 0; i < steps; ++i) {
    switch (random.Below(11)) {
      case 0:
        // Held, the connection comes up when the test says so, once.
        if (!connected) {
          plan.steps.push_back(Raise("raise 2"));
          connected = true;
        } else {
          plan.steps.push_back(Raise("raise 1"));
        }
        break;
      case 1: plan.steps.push_back(Raise("raise 5")); break;
      case 2: plan.steps.push_back(Raise("raise 6")); break;
      case 3: plan.steps.push_back(Raise("raise 14")); break;
      case 4:
        plan.steps.push_back(Raise("raise 22 i4:" + std::to_string(random.Below(8)), true));
        // At most two boxes open at once: the margin below holds their caches.
        if (random.Below(2) == 0 && !(plan.steps.size() > 1 && plan.steps[plan.steps.size() - 2].goOn)) {
          plan.steps.back() = GoingOn(plan.steps.back());
        }
        break;
      case 5: plan.steps.push_back(Post(WM_DESKTOP_FULLSCREEN, "onFullScreenMsg")); break;
      case 6: plan.steps.push_back(Post(WM_DESKTOP_MINIMIZE, "onMinimizeMsg")); break;
      case 7:
      case 8: plan.steps.push_back(Post(WM_DESKTOP_FULLSCREEN_NOTASKBAR, "onFullScreenMsg1")); break;
      case 9: plan.steps.push_back(User(STEP_USER_MINIMIZES)); break;
      default: plan.steps.push_back(User(STEP_USER_RESTORES)); break;
    }
  }
  return plan;
}

std::string Describe(const Plan& plan) {
  char head[96];
  snprintf(head, sizeof head, "seed 0x%016llx slot %d %s%s:", static_cast<unsigned long long>(plan.seed),
           plan.slot, kEndNames[plan.end], plan.holdConnect ? " (connect held)" : "");
  std::string text = head;
  for (const Step& step : plan.steps) {
    if (step.kind == STEP_RAISE) text += " [" + step.command + (step.goOn ? ", going on" : "") + "]";
    if (step.kind == STEP_POST) text += " [" + step.handler + "]";
    if (step.kind == STEP_USER_MINIMIZES) text += " [minimize]";
    if (step.kind == STEP_USER_RESTORES) text += " [restore]";
  }
  return text;
}

std::string LoginSection(int index, const std::string& keys) {
  return "[LoginInfo" + std::to_string(index) + "]\r\n" + keys;
}

template <typename T>
std::vector<T> Tail(const std::vector<T>& all, size_t count) {
  return all.size() >= count ? std::vector<T>(all.end() - count, all.end()) : all;
}

// Left behind by this cycle: the client, the animation program, or a crash's debugger. The tests
// that start the client share one lock, so any such process is this test's.
std::string LeftoverPrograms() {
  std::string left;
  for (int tries = 0; tries < 50; ++tries) {
    std::map<std::wstring, int> running = RunningPrograms();
    left.clear();
    for (const wchar_t* name : {L"ostraclient.exe", L"fennimo.exe", L"winedbg.exe"}) {
      if (running.count(name)) left += Narrow(name) + " ";
    }
    if (left.empty()) return left;
    Sleep(100);
  }
  return left;
}

struct Counts {
  long long handles = -1, gdi = -1, user = -1;
  // Of the GDI objects, the device contexts and regions. Wine makes a cached device context, with
  // the region it clips to, for each window that draws, and keeps it for another window once
  // that one is gone: how many a run ends with is the most windows that had drawn at once (the
  // dialog's and the control's, and the four of each message box open at the time). 0 where
  // they are not counted apart.
  long long dcs = 0;
  long long GdiBesideDcs() const { return gdi - dcs; }
};

Counts CountsOf(const RecordEntry& entry) {
  return Counts{entry.Number("handles"), entry.Number("gdi"), entry.Number("user"),
                std::max(0LL, entry.Number("gdi-dc")) + std::max(0LL, entry.Number("gdi-region"))};
}

// What a run may hold at its end beyond the leanest run of the soak: for handles, the control's
// connection; for GDI objects beside the device contexts, the fonts of the message boxes still
// open or cached (one or two); for USER objects, beyond what the process held when its control
// was made, the control's window in a process that ends from within a handler.
const Counts kMargin = {4, 4, 2};
// A message box: its window, its text, its icon and its button.
const long long kBoxWindows = 4;
// The device contexts and their regions follow the boxes that were open at once (none to two),
// so runs are compared with the typical end of those with as many. Beyond it a run may hold what
// the moment decides: the dialog drawn again after a restore or not (two contexts, each with its
// region, seen), and each box's four windows drawn or not by the end. A context taken and not
// given back per step or per paint adds a context and its region each time: in a run without
// boxes five such steps show, and every minimize, restore and full-screen step draws the dialog.
const long long kDcMargin = 8;
const long long kDcMarginPerBox = 2 * kBoxWindows;

// The most message boxes open at once in a plan: a box whose event goes on stays open while the
// next step is handled.
int BoxesAtOnce(const Plan& plan) {
  int most = 0;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (!plan.steps[i].box) continue;
    const bool another = plan.steps[i].goOn && i + 1 < plan.steps.size() && plan.steps[i + 1].box;
    most = std::max(most, another ? 2 : 1);
  }
  return most;
}

struct Tally {
  int cycles = 0;
  int expectedExits = 0;
  int crashes = 0;
  int leftovers = 0;
  std::vector<Counts> atStart, atExit;
  // The device contexts and regions at exit, by the most boxes open at once.
  std::map<int, std::vector<long long>> dcsByBoxes;
};

void Lowest(Counts* lowest, const Counts& value) {
  lowest->handles = std::min(lowest->handles, value.handles);
  lowest->gdi = std::min(lowest->gdi, value.gdi);
  lowest->user = std::min(lowest->user, value.user);
  lowest->dcs = std::min(lowest->dcs, value.dcs);
}

void Highest(Counts* highest, const Counts& value) {
  highest->handles = std::max(highest->handles, value.handles);
  highest->gdi = std::max(highest->gdi, value.gdi);
  highest->user = std::max(highest->user, value.user);
  highest->dcs = std::max(highest->dcs, value.dcs);
}

class OstraSoakTest : public ::testing::Test {
 protected:
  // Runs one cycle; false when it could not be driven to its end.
  bool RunCycle(const Plan& plan, Tally* tally) {
    const int index = plan.slot - 1;
    const std::string slot = std::to_string(index);
    LoopbackListener listener;
    const int port = plan.end == END_REFUSED ? UnusedLoopbackPort() : listener.Port();
    if (plan.end == END_NOT_CONFIGURED) {
      runner_.WriteDataFile(L"OstraDesktop.ini", LoginSection(index, "Server=127.0.0.1\r\nUserName=\r\n"));
    } else {
      runner_.WriteDataFile(L"OstraDesktop.ini",
                            LoginSection(index, "PcName=soak\r\nServer=127.0.0.1\r\nUserName=alice\r\nPort=" +
                                                    std::to_string(port) + "\r\n"));
    }
    OstraSession session;
    session.args = {std::to_wstring(plan.slot)};
    session.holdConnect = plan.holdConnect;
    session.timeoutMs = 120000;
    std::unique_ptr<LiveOstra> live = runner_.Start(session);
    if (live == nullptr) return false;

    size_t loginBefore = 0;
    int boxes = 0, boxesLeftOpen = 0;
    if (plan.end != END_NOT_CONFIGURED && plan.end != END_REFUSED) {
      if (!live->WaitConnectHandled()) {
        ADD_FAILURE() << "the client's Connect was not handled";
        return false;
      }
      for (const Step& step : plan.steps) {
        bool done = true;
        switch (step.kind) {
          case STEP_RAISE:
            done = step.goOn ? live->Queue(step.command) : live->Raise(step.command);
            boxes += step.box;
            // The next step may end the process while the box is open.
            boxesLeftOpen += step.goOn;
            break;
          case STEP_POST:
            done = live->PostToDialog(step.message, step.handler);
            break;
          case STEP_USER_MINIMIZES:
            ShowWindow(live->Dialog(), SW_MINIMIZE);
            Sleep(3 * 250);  // timer 2 comes by
            done = live->WaitIdle();
            break;
          case STEP_USER_RESTORES:
            ShowWindow(live->Dialog(), SW_RESTORE);
            Sleep(250);
            done = live->WaitIdle();
            break;
        }
        if (!done || live->Ended()) {
          ADD_FAILURE() << "a step was not handled, or the client ended before its end";
          return false;
        }
      }
      // Disconnect reasons reach the login window only at the end.
      loginBefore = WindowMessages(live->Launcher(), "login").size();
      bool ended = true;
      switch (plan.end) {
        case END_DISCONNECTED: ended = live->Raise("raise 4 i4:" + std::to_string(plan.reason)); break;
        case END_CONFIRM_CLOSE: ended = live->Raise("raise 15 boolref:1"); break;
        case END_FATAL_ERROR: ended = live->Raise("raise 10 i4:7"); break;
        case END_DIALOG_CLOSED: ended = live->Close(); break;
        default: break;
      }
      if (!ended) ADD_FAILURE() << "the end could not be brought about";
    }
    live->WaitUntil([] { return false; }, 30000);
    EXPECT_TRUE(live->Ended()) << "the client did not end";
    const bool taskbarShown = live->TaskbarShown();
    OstraRun run = live->Finish();
    live.reset();
    SCOPED_TRACE(run.recordText);
    tally->cycles++;

    // The exit, and no crash.
    std::vector<RecordEntry> exits = EntriesOf(run.record, "exit");
    const long long exitCode = exits.empty() ? -1 : exits.back().Number("code");
    if (run.exitCode == std::optional<DWORD>(0) && exitCode == 0) tally->expectedExits++;
    if (exitCode >= 0xC0000000LL) tally->crashes++;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(run.exitCode, std::optional<DWORD>(0));
    const std::string left = LeftoverPrograms();
    if (!left.empty()) tally->leftovers++;
    EXPECT_EQ(left, "") << "left running";
    EXPECT_TRUE(taskbarShown) << "the taskbar stays hidden";

    // What the launcher heard at the end.
    const Lines ended = {"SetOstraClientWnd " + slot + " 0x0", "SetLoginedStatus " + slot + " 1", "GetPortalWnd"};
    const Messages login = WindowMessages(run.record, "login");
    const Messages portal = WindowMessages(run.record, "portal");
    const std::vector<long long> none;
    EXPECT_EQ(portal.empty() ? none : portal.back(),
              std::vector<long long>({WM_DESKTOP_STATE, DESKTOP_STATE_OFF_SCREEN, 0}));
    switch (plan.end) {
      case END_DISCONNECTED:
      case END_REFUSED: {
        const long long reason = plan.end == END_REFUSED ? 516 : plan.reason;
        Lines calls = {"GetLoginOperateWnd"};
        calls.insert(calls.end(), ended.begin(), ended.end());
        EXPECT_EQ(Tail(run.calls, calls.size()), calls);
        EXPECT_EQ(login.empty() ? none : login.back(), std::vector<long long>({WM_DESKTOP_DISCONNECTED, reason, 0}));
        break;
      }
      case END_CONFIRM_CLOSE:
      case END_FATAL_ERROR:
      case END_DIALOG_CLOSED:
        EXPECT_EQ(Tail(run.calls, ended.size()), ended);
        EXPECT_EQ(login.size(), loginBefore) << "the login window hears of no disconnect";
        break;
      case END_NOT_CONFIGURED:
        EXPECT_EQ(run.calls, Lines({"GetLoginOperateWnd", ended[0], ended[1], ended[2]}));
        EXPECT_EQ(login, Messages({{WM_DESKTOP_NO_SETTINGS, 0, 0}}));
        break;
      case END_KINDS:
        break;
    }
    for (const std::string& call : run.calls) {
      if (call.rfind("Set", 0) == 0) {
        EXPECT_EQ(call.substr(call.find(' ') + 1, slot.size() + 1), slot + " ") << call;
      }
    }
    // Every box is a logon error's, answered unless the process ended under it.
    std::vector<RecordEntry> shown = EntriesOf(run.record, "box");
    EXPECT_LE(static_cast<int>(shown.size()), boxes) << "a box of its own";
    EXPECT_GE(static_cast<int>(shown.size()), boxes - boxesLeftOpen) << "a box was not answered";
    int unanswered = 0;
    for (const RecordEntry& box : shown) unanswered += box.Text("answered") != "IDOK";
    EXPECT_LE(unanswered, boxesLeftOpen);

    // What the process held when its control was made and as it ended.
    std::vector<RecordEntry> created = EntriesOf(run.control, "created");
    std::vector<RecordEntry> exited = EntriesOf(run.control, "process-exit");
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(exited.size(), 1u) << "the process's end was not recorded";
    if (created.size() == 1 && exited.size() == 1) {
      tally->atStart.push_back(CountsOf(created[0]));
      tally->atExit.push_back(CountsOf(exited[0]));
      tally->dcsByBoxes[BoxesAtOnce(plan)].push_back(tally->atExit.back().dcs);
      const Counts& start = tally->atStart.back();
      const Counts& end = tally->atExit.back();
      printf("soak %s: handles %lld -> %lld, gdi %lld -> %lld (device contexts and regions %lld -> %lld), user"
             " %lld -> %lld\n",
             kEndNames[plan.end], start.handles, end.handles, start.gdi, end.gdi, start.dcs, end.dcs, start.user,
             end.user);
      // A process that ended under an open box ends with the box's windows.
      const bool underBox = !plan.steps.empty() && plan.steps.back().goOn;
      EXPECT_LE(end.user, start.user + kMargin.user + (underBox ? kBoxWindows : 0)) << "windows left at the end";
    }
    return true;
  }

  OstraRunner runner_;
};

TEST_F(OstraSoakTest, RandomOrdersEndAsTheyShould) {
  const uint64_t cycles = SettingNumber("OSTRA_SOAK_CYCLES", 50);
  const uint64_t runSeed = SettingNumber("OSTRA_SOAK_SEED", 0x50A4C0FFEEull);
  Tally tally;
  int perKind[END_KINDS] = {0};
  const ULONGLONG start = GetTickCount64();
  for (uint64_t cycle = 0; cycle < cycles; ++cycle) {
    Random seeds(runSeed + cycle);
    const Plan plan = MakePlan(seeds.Next(), static_cast<int>(cycle));
    printf("soak cycle %llu: %s\n", static_cast<unsigned long long>(cycle), Describe(plan).c_str());
    fflush(stdout);
    SCOPED_TRACE(Describe(plan));
    perKind[plan.end]++;
    if (!RunCycle(plan, &tally)) break;
  }
  const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
  printf("soak: %d cycles in %.0f s;", tally.cycles, seconds);
  for (int kind = 0; kind < END_KINDS; ++kind) printf(" %s %d,", kEndNames[kind], perKind[kind]);
  printf(" exit codes as expected %d, crashes %d, leftover processes %d\n", tally.expectedExits, tally.crashes,
         tally.leftovers);
  EXPECT_EQ(tally.cycles, static_cast<int>(cycles));

  // No run ends holding more than the leanest one, beyond the margin.
  Counts lowest = {1 << 30, 1 << 30, 1 << 30, 1 << 30}, highest = {-1, -1, -1, -1};
  long long lowestBeside = 1 << 30, highestBeside = -1;
  for (const Counts& end : tally.atExit) {
    Lowest(&lowest, end);
    Highest(&highest, end);
    lowestBeside = std::min(lowestBeside, end.GdiBesideDcs());
    highestBeside = std::max(highestBeside, end.GdiBesideDcs());
  }
  printf("soak: at exit handles %lld..%lld, gdi %lld..%lld (device contexts and regions %lld..%lld, the rest"
         " %lld..%lld), user %lld..%lld\n",
         lowest.handles, highest.handles, lowest.gdi, highest.gdi, lowest.dcs, highest.dcs, lowestBeside,
         highestBeside, lowest.user, highest.user);
  EXPECT_LE(highest.handles, lowest.handles + kMargin.handles);
  EXPECT_LE(highestBeside, lowestBeside + kMargin.gdi) << "GDI objects beside the device contexts";
  for (auto& row : tally.dcsByBoxes) {
    std::vector<long long>& dcs = row.second;
    std::sort(dcs.begin(), dcs.end());
    const long long typical = dcs[dcs.size() / 2];
    const long long allowed = typical + kDcMargin + row.first * kDcMarginPerBox;
    printf("soak: at exit, runs with at most %d message boxes open at once (%zu): device contexts and regions"
           " lowest..typical..highest %lld..%lld..%lld, at most %lld allowed\n",
           row.first, dcs.size(), dcs.front(), typical, dcs.back(), allowed);
    EXPECT_LE(dcs.back(), allowed) << "device contexts and their regions, " << row.first << " boxes at once";
  }
}

// The same steps three and twenty-one times over, in one run each: a handle, object or device
// context that a round's steps leak shows eighteen times more in the longer run. Three rounds
// fill the system's caches (two boxes at once, the dialog's painting) whatever the timing of the
// first. Beyond them the longer run may end with a handle or two of the control's connection, a
// box's font, and the windows of the two boxes drawn at once where the shorter run's had not all
// drawn (four each, each window a device context and its region): all below the eighteen objects
// a leak per round adds, or the thirty-six of a window's device context and its region.
TEST_F(OstraSoakTest, RepeatedStepsLeaveNothingBehind) {
  const std::vector<Step> round = {Raise("raise 1"),
                                  Raise("raise 5"),
                                  Raise("raise 6"),
                                  Raise("raise 14"),
                                  Raise("raise 22 i4:3", true),
                                  GoingOn(Raise("raise 22 i4:4", true)),
                                  Raise("raise 22 i4:5", true),
                                  Post(WM_DESKTOP_FULLSCREEN, "onFullScreenMsg"),
                                  Post(WM_DESKTOP_FULLSCREEN_NOTASKBAR, "onFullScreenMsg1"),
                                  Post(WM_DESKTOP_MINIMIZE, "onMinimizeMsg"),
                                  User(STEP_USER_MINIMIZES),
                                  User(STEP_USER_RESTORES)};
  const int kShortRun = 3, kLongRun = 21;
  Counts ends[2];
  for (int repeats : {kShortRun, kLongRun}) {
    Plan plan;
    plan.seed = 0;
    plan.slot = 2;
    plan.end = END_CONFIRM_CLOSE;
    plan.holdConnect = false;
    for (int i = 0; i < repeats; ++i) plan.steps.insert(plan.steps.end(), round.begin(), round.end());
    SCOPED_TRACE(repeats);
    Tally tally;
    ASSERT_TRUE(RunCycle(plan, &tally));
    ASSERT_EQ(tally.atExit.size(), 1u);
    ends[repeats == kShortRun ? 0 : 1] = tally.atExit[0];
  }
  printf("soak: every step %d times, then %d times: handles %lld, %lld; gdi %lld, %lld (device contexts and"
         " regions %lld, %lld); user %lld, %lld\n",
         kShortRun, kLongRun, ends[0].handles, ends[1].handles, ends[0].gdi, ends[1].gdi, ends[0].dcs, ends[1].dcs,
         ends[0].user, ends[1].user);
  EXPECT_LE(ends[1].handles, ends[0].handles + 4);
  EXPECT_LE(ends[1].GdiBesideDcs(), ends[0].GdiBesideDcs() + 4) << "GDI objects beside the device contexts";
  EXPECT_LE(ends[1].dcs, ends[0].dcs + 16) << "device contexts and their regions";
  EXPECT_LE(ends[1].user, ends[0].user);
}

}  // namespace
