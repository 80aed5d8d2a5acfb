#include "script_runner.h"

namespace {

// A step whose window is missing is tried again this often.
const DWORD kRetryMs = 50;

}  // namespace

void ScriptRunner::NoticeArrived(WPARAM code, LPARAM value, uint64_t atMs) {
  notices_.push_back(Notice{code, value, atMs, false});
}

bool ScriptRunner::TakeNotice(const ScriptStep& step, uint64_t* atMs) {
  for (Notice& notice : notices_) {
    if (notice.used || notice.code != step.noticeCode) continue;
    if (!step.anyNoticeValue && notice.value != step.noticeValue) continue;
    notice.used = true;
    *atMs = notice.atMs;
    return true;
  }
  return false;
}

DWORD ScriptRunner::Advance(uint64_t nowMs, const StepSender& send) {
  while (next_ < steps_.size()) {
    const ScriptStep& step = steps_[next_];
    if (!triggered_) {
      uint64_t noticeMs = 0;
      if (step.waitsForNotice && !TakeNotice(step, &noticeMs)) return INFINITE;
      triggered_ = true;
      // A notice that came before the previous step was sent counts from that send.
      triggeredMs_ = noticeMs > previousDoneMs_ ? noticeMs : previousDoneMs_;
    }
    uint64_t dueMs = triggeredMs_ + step.afterMs;
    if (nowMs < dueMs) return static_cast<DWORD>(dueMs - nowMs);
    if (!send(step)) return kRetryMs;
    previousDoneMs_ = nowMs;
    triggered_ = false;
    ++next_;
  }
  return INFINITE;
}
