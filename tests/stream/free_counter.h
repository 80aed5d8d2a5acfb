// Counts free() calls on chosen buffers. The program is linked with -Wl,--wrap=free, so every
// free made by the code under test passes through here. A tracked buffer is only counted, not
// released, so that a second free shows up as a count of 2 instead of a corrupted heap;
// ReleaseTrackedBuffers gives them back.
#pragma once

void TrackFrees(void* buffer);
int FreeCount(void* buffer);
void ReleaseTrackedBuffers();
