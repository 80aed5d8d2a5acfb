// The program the build ships: the system's own requests.
#include "timer_period.h"

MMRESULT WINAPI SystemBeginPeriod(UINT milliseconds) { return timeBeginPeriod(milliseconds); }

MMRESULT WINAPI SystemEndPeriod(UINT milliseconds) { return timeEndPeriod(milliseconds); }
