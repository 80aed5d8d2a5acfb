// The values the double keeps for every process that loads it, as the real library does: one
// block in a named file mapping. The name comes from the settings file that
// PLEXCORE_DOUBLE_CONFIG names, so the processes of one test session (launcher, client, test)
// share their values while sessions running side by side on the machine do not. The block
// lives while any process holds it; a session that starts after every process of the last
// one has ended starts from nothing set.
#pragma once

#include <windows.h>
#include <stdint.h>

#include "shared_data.h"

enum { PLEXCORE_SLOT_COUNT = 6 };

// A window handle, or a number, that one process has set; `set` 0 means the settings file's
// value (or 0) stands.
struct SharedNumber {
  LONG set;
  int32_t value;
};

struct SharedValues {
  SharedNumber halvaneWnd;
  SharedNumber kestrioWnd;
  SharedNumber portalWnd;
  SharedNumber loginWnd;
  SharedNumber ostraClientWnd[PLEXCORE_SLOT_COUNT];
  SharedNumber loginedStatus[PLEXCORE_SLOT_COUNT];
  char message[PLEXCORE_MESSAGE_BUFFER_SIZE];
};

// The block under the session's lock, opened on first use. Without the mapping it is a block
// of this process alone, so the double still answers.
SharedValues* LockSharedValues();
void UnlockSharedValues();

// Runs `use` on the block between the two calls above.
template <typename Use>
void WithSharedValues(Use use) {
  SharedValues* values = LockSharedValues();
  use(*values);
  UnlockSharedValues();
}
