// Walks a command script one step at a time, driven by the launcher's loop: it learns of
// each notice as it arrives and, when asked, sends the steps that are due.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include "command_script.h"

// Delivers one step's command; false when it cannot be delivered yet (no client window),
// so the step is tried again later.
using StepSender = std::function<bool(const ScriptStep& step)>;

class ScriptRunner {
 public:
  explicit ScriptRunner(const std::vector<ScriptStep>& steps) : steps_(steps) {}

  void NoticeArrived(WPARAM code, LPARAM value, uint64_t atMs);
  // Sends every step that is due at `nowMs`, in order. Returns how many ms until the next
  // step may be due; INFINITE when the next step waits for a notice or none is left.
  DWORD Advance(uint64_t nowMs, const StepSender& send);
  size_t StepsLeft() const { return steps_.size() - next_; }

 private:
  struct Notice {
    WPARAM code;
    LPARAM value;
    uint64_t atMs;
    bool used;  // by a step that waited for it
  };

  // Uses up the oldest unused notice that `step` waits for; its arrival time, or false.
  bool TakeNotice(const ScriptStep& step, uint64_t* atMs);

  const std::vector<ScriptStep> steps_;
  std::vector<Notice> notices_;
  size_t next_ = 0;
  uint64_t previousDoneMs_ = 0;  // when the previous step was sent (0: the start)
  bool triggered_ = false;       // the next step's notice has come
  uint64_t triggeredMs_ = 0;     // from when its after= counts
};
