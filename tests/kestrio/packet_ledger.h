// Counts the blocks that calloc hands out while tracking is on and which of them were freed.
// The program is linked with -Wl,--wrap=calloc and -Wl,--wrap=free, so the calls of the code
// under test pass through here; the packet builders take their packets with calloc.
#pragma once

void TrackPacketFrees(bool on);
// Blocks handed out while tracking was on, and how many of them are not freed yet.
int PacketsBuilt();
int PacketsLive();
