// The program the build ships: the system's own tick count.
#include "system_tick.h"

DWORD SystemTickMs(void) { return GetTickCount(); }
