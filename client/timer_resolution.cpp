/*
 * Pairs one timeBeginPeriod with at most one timeEndPeriod. A three-state value under one lock
 * means that repeated or racing raise and restore calls cannot leave the system request
 * unbalanced.
 */
#include "timer_resolution.h"

#include "log_file.h"
#include "timer_period.h"

TimerResolutionSeams g_timerResolutionSeams = {SystemBeginPeriod, SystemEndPeriod};

namespace {

const UINT kResolutionMs = 1;

enum ResolutionState { RESOLUTION_UNCHANGED, RESOLUTION_RAISED, RESOLUTION_RESTORED };

SRWLOCK g_resolutionLock = SRWLOCK_INIT;
ResolutionState g_resolutionState = RESOLUTION_UNCHANGED;  // under g_resolutionLock

}  // namespace

void RaiseTimerResolution(void) {
  AcquireSRWLockExclusive(&g_resolutionLock);
  if (g_resolutionState == RESOLUTION_UNCHANGED) {
    if (g_timerResolutionSeams.beginPeriod(kResolutionMs) == TIMERR_NOERROR) {
      g_resolutionState = RESOLUTION_RAISED;
    } else {
      OnLogMessage("timeBeginPeriod(%u) failed \n", kResolutionMs);
    }
  }
  ReleaseSRWLockExclusive(&g_resolutionLock);
}

void RestoreTimerResolution(void) {
  AcquireSRWLockExclusive(&g_resolutionLock);
  if (g_resolutionState == RESOLUTION_RAISED) g_timerResolutionSeams.endPeriod(kResolutionMs);
  // Set even when nothing was granted, and the state never returns to UNCHANGED, so any later
  // raise does nothing.
  g_resolutionState = RESOLUTION_RESTORED;
  ReleaseSRWLockExclusive(&g_resolutionLock);
}
