// What the progress page shows, and when the install ends, from the worker's own state.
#pragma once

#include <stdint.h>

// copied x 100 / total, in 64 bits (a payload may hold millions of entries), at most 100.
int InstallPercent(uint64_t copied, uint64_t total);
// The value shown while nothing has been counted: 20 more per tick, held below 100, as
// nothing has been copied yet.
int NextPlaceholderPercent(int current);

enum InstallEnd {
  INSTALL_END_KEEP_SHOWING,  // the worker is still copying, however far the count has got
  INSTALL_END_FINISH,        // the worker's copy ran through and accounted for every entry
  INSTALL_END_FALL_BACK,     // it ran through with entries missing: copy again with xcopy
};
InstallEnd ChooseInstallEnd(bool workerCopied, uint64_t copied, uint64_t counted);
