// Taking the launch record from the shared-data library into the process-wide state that the
// stream core and the side channels read.
#pragma once

#include "launch_data.h"

// The launch record as GetKestrioData handed it over, copied at once.
extern ClientLaunchData g_clientLaunchData;

// Copies the record GetKestrioData returns into g_clientLaunchData, then the five ports, the
// host text (at most 31 characters, always terminated) into g_serverAddress and the access
// string field (its bytes up to a zero, if any, zero-filled after) into g_accessString. False, with everything left zeroed, when the library
// hands over no record.
bool TakeLaunchData(void);
