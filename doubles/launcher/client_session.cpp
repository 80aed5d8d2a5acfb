/*
 * Starts the client, then loops on the calling thread: each pass pumps this thread's messages,
 * writes any boxes the watcher has newly seen, and checks whether the client has ended. Otherwise
 * it lets the script runner post the steps now due, then sleeps until the client's process handle
 * signals, input arrives, or the next step or box check is due. When the deadline passes it
 * records the client's thread stacks, kills it and returns the time-out code.
 */
#include "client_session.h"

#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#include "box_answers.h"
#include "box_watcher.h"
#include "launcher_clock.h"
#include "launcher_exit_codes.h"
#include "launcher_messages.h"
#include "process_runner.h"
#include "thread_stacks.h"

namespace {

// How often the loop looks for boxes the watcher has seen, at the latest.
const DWORD kBoxLookMs = 50;

// Formats the number as lowercase hexadecimal with a 0x prefix through unsigned long, so 4660
// gives "0x1234".
std::string Hex(uintptr_t number) {
  char text[32];
  snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(number));
  return text;
}

// Shows wanted= only for a box left unanswered (answered is 0) for which an answer was wanted.
std::string BoxLine(const BoxRecord& box) {
  std::string line = "box caption=" + Quoted(box.CaptionUtf8()) + " text=" + Quoted(box.TextUtf8()) +
                     " owner=" + (box.owner ? Hex(reinterpret_cast<uintptr_t>(box.owner)) : "null") +
                     " thread=" + Hex(box.threadId) +
                     " answered=" + AnswerName(box.answered);
  if (box.answered == 0 && box.wanted != 0) line += " wanted=" + AnswerName(box.wanted);
  return line;
}

// Delivers the notices waiting in this thread's queue to the notice window.
void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// recorded_ counts the watcher's boxes already written. RecordNew writes only entries past that
// index, so each box is written once, provided Boxes() keeps earlier boxes at the same positions.
class BoxRecorder {
 public:
  BoxRecorder(BoxWatcher* watcher, RecordFile* record) : watcher_(watcher), record_(record) {}
  void RecordNew() {
    std::vector<BoxRecord> boxes = watcher_->Boxes();
    for (; recorded_ < boxes.size(); ++recorded_) record_->Line(BoxLine(boxes[recorded_]));
  }

 private:
  BoxWatcher* watcher_;
  RecordFile* record_;
  size_t recorded_ = 0;
};

// Copies the options into a launch request and adds PLEXCORE_DOUBLE_CONFIG, so the client's copy
// of the library reads the same settings file as the launcher's.
LaunchSpec ClientLaunch(const LauncherOptions& options) {
  LaunchSpec request;
  request.program = options.clientProgram;
  request.args = options.clientArgs;
  request.workingDir = options.workingDir;
  request.commandLineTail = options.commandTail;
  request.env = options.env;
  request.env.emplace_back(L"PLEXCORE_DOUBLE_CONFIG", options.plexcoreConfigPath);
  return request;
}

// The threads process `pid` still has; -1 when the system cannot list them. Recorded, with where
// each stood, for a client killed at the time-out, so that a hang shows how far its end had got
// and what held it.
long ThreadsOf(DWORD pid) {
  std::vector<DWORD> threads;
  return ThreadIdsOf(pid, &threads) ? static_cast<long>(threads.size()) : -1;
}

}  // namespace

int RunClientSession(const LauncherOptions& options, const CommandScript& script,
                     const LauncherLibrary& library, RecordFile* record, ScriptRunner* runner) {
  ChildProcess client;
  std::string error;
  if (!client.Start(ClientLaunch(options), &error)) {
    record->Line("error " + error);
    return LAUNCHER_EXIT_CANNOT_START;
  }
  record->Line("client pid=" + std::to_string(client.Pid()));

  BoxWatchOptions boxOptions;
  boxOptions.answers = script.boxAnswers;
  // The watcher needs the client's pid, so it can only be made after Start succeeded; a failed
  // start returns before any box is watched.
  BoxWatcher watcher(client.Pid(), boxOptions);
  BoxRecorder boxes(&watcher, record);

  // A false return leaves the step unsent and unrecorded; only a successful post writes a command
  // line.
  StepSender send = [&](const ScriptStep& step) {
    // The client may not have stored its window yet, or may have just closed it.
    HWND target = library.getKestrioWnd != nullptr ? library.getKestrioWnd() : nullptr;
    if (target == nullptr || !PostMessageW(target, WM_CLIENT_COMMAND, step.command, step.value)) {
      return false;
    }
    record->Line("command code=" + Hex(step.command) + " value=" + std::to_string(step.value) +
                 " line=" + std::to_string(step.line));
    return true;
  };

  // Compared with MsSinceStart, so the time-out counts from the launcher's start, not from the
  // client's.
  const uint64_t deadlineMs = options.timeoutMs;
  for (;;) {
    PumpMessages();
    boxes.RecordNew();
    // A zero wait only polls, so the loop never blocks here.
    if (std::optional<DWORD> code = client.WaitExit(0)) {
      // Whatever the client posted before it ended is already queued here.
      PumpMessages();
      // The watcher is stopped before the last RecordNew, so every box it saw up to the stop gets
      // written.
      watcher.Stop();
      boxes.RecordNew();
      record->Line("exit code=" + std::to_string(static_cast<long>(*code)));
      return static_cast<int>(*code);
    }
    uint64_t nowMs = MsSinceStart();
    if (nowMs >= deadlineMs) {
      // Threads and stacks are gathered before Kill, while the process still has them.
      const long threads = ThreadsOf(client.Pid());
      for (const ThreadStack& stack : ThreadStacksOf(client.Pid())) {
        std::string frames;
        // Joins the frames with commas, with none before the first.
        for (const std::string& frame : stack.frames) frames += (frames.empty() ? "" : ",") + frame;
        record->Line("stack thread=" + Hex(stack.threadId) + " reached-client=" + (stack.reachedClient ? "1" : "0") +
                     " frames=" + Quoted(frames));
      }
      // The window and its thread are looked up before the kill, while the window still exists;
      // with no window the thread is recorded as 0x0.
      HWND window = library.getKestrioWnd != nullptr ? library.getKestrioWnd() : nullptr;
      const DWORD windowThread = window != nullptr ? GetWindowThreadProcessId(window, nullptr) : 0;
      client.Kill();
      // Pumps once more after the kill, so notices the client posted before it died are still
      // recorded.
      PumpMessages();
      watcher.Stop();
      boxes.RecordNew();
      record->Line("timeout steps-left=" + std::to_string(runner->StepsLeft()) +
                   " client-threads=" + std::to_string(threads) + " window-thread=" + Hex(windowThread));
      return LAUNCHER_EXIT_TIMED_OUT;
    }
    // Advance gives the ms until the next step is due. The wait is capped at kBoxLookMs and at the
    // time left. For example, with a deadline of 60000 at now 59990 and Advance answering 1000,
    // the wait becomes 50 and then 10.
    DWORD waitMs = runner->Advance(nowMs, send);
    if (waitMs > kBoxLookMs) waitMs = kBoxLookMs;
    if (waitMs > deadlineMs - nowMs) waitMs = static_cast<DWORD>(deadlineMs - nowMs);
    HANDLE process = client.Handle();
    // Wakes when the process ends, when input is queued, or when the wait elapses. The result is
    // ignored because the next pass checks everything again.
    MsgWaitForMultipleObjectsEx(1, &process, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}
