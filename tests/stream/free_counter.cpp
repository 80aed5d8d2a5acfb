/*
 * Counts frees with a fixed table of up to 4096 tracked pointers and their counts, guarded by one
 * SRW lock. __wrap_free counts a tracked pointer and passes any other pointer to __real_free. A
 * pointer that does not fit in the table is never tracked, so FreeCount returns -1 for it.
 */
#include "free_counter.h"

#include <windows.h>

extern "C" void __real_free(void* buffer);

namespace {

const int kMaxTracked = 4096;
SRWLOCK g_lock = SRWLOCK_INIT;
void* g_buffers[kMaxTracked];
int g_counts[kMaxTracked];
int g_tracked;

int IndexOf(void* buffer) {
  for (int i = 0; i < g_tracked; i++) {
    if (g_buffers[i] == buffer) return i;
  }
  return -1;
}

}  // namespace

extern "C" void __wrap_free(void* buffer) {
  if (buffer != nullptr) {
    AcquireSRWLockExclusive(&g_lock);
    int index = IndexOf(buffer);
    if (index >= 0) g_counts[index]++;
    ReleaseSRWLockExclusive(&g_lock);
    // A tracked buffer is only counted and stays allocated.
    if (index >= 0) return;
  }
  __real_free(buffer);
}

void TrackFrees(void* buffer) {
  AcquireSRWLockExclusive(&g_lock);
  if (IndexOf(buffer) < 0 && g_tracked < kMaxTracked) {
    g_buffers[g_tracked] = buffer;
    g_counts[g_tracked] = 0;
    g_tracked++;
  }
  ReleaseSRWLockExclusive(&g_lock);
}

int FreeCount(void* buffer) {
  AcquireSRWLockExclusive(&g_lock);
  int index = IndexOf(buffer);
  int count = index >= 0 ? g_counts[index] : -1;
  ReleaseSRWLockExclusive(&g_lock);
  return count;
}

void ReleaseTrackedBuffers() {
  AcquireSRWLockExclusive(&g_lock);
  int tracked = g_tracked;
  g_tracked = 0;
  // This is the one place tracked buffers are really freed, and the table empties before they go.
  for (int i = 0; i < tracked; i++) __real_free(g_buffers[i]);
  ReleaseSRWLockExclusive(&g_lock);
}
