// The stream's bitrate, switched through special option 3 on the host's confirmation. The
// request returns at once; the option worker asks the host and the confirmation is applied on
// the UI thread: the launcher's notice and, for the launcher's own choice, "Quality" in the
// settings file.
#pragma once

#include <stdint.h>

// Asks for `mbps` Mbit/s; `fromLauncher` non-zero for the launcher's command 0x1005 (its
// choice is stored and it sets the switch tick), zero for the client's own 0x2002. Dropped
// silently within BITRATE_SWITCH_INTERVAL_MS of the last switch. UI thread.
void ChangeBitrate(int mbps, int fromLauncher);

// UI thread: what a confirmation of `bitsPerSecond` does; only 4, 6, 8 and 10 Mbit/s count.
// `origin` is non-zero when the launcher asked.
void ApplyBitrateConfirmation(uint32_t bitsPerSecond, int origin);
