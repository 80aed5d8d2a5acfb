/*
 * Keeps the single last-switch tick that every throttled request is compared against.
 */
#include "switch_throttle.h"

volatile DWORD g_lastSwitchTick = 0;

bool PassSwitchThrottle(DWORD minimumMs) {
  DWORD now = GetTickCount();
  // Example: with a last tick of 1000 and a minimum of 3000, now=4000 is refused and now=4001
  // passes.
  if (now - g_lastSwitchTick <= minimumMs) return false;
  g_lastSwitchTick = now;
  return true;
}

DWORD MsSinceLastSwitch(void) { return GetTickCount() - g_lastSwitchTick; }
