#include "shared_values.h"

#include <stdio.h>
#include <wchar.h>

namespace {

struct SharedBlock {
  HANDLE mapping;
  HANDLE lock;
  SharedValues* values;
};

SharedBlock g_block;
SharedValues g_ownValues;  // when no mapping can be made
SRWLOCK g_ownLock = SRWLOCK_INIT;
INIT_ONCE g_blockOnce = INIT_ONCE_STATIC_INIT;

// FNV-1a over the upper-cased full path: object names cannot hold the path's backslashes,
// and two spellings of one file must meet.
uint64_t SessionKey() {
  wchar_t config[MAX_PATH] = {0};
  wchar_t full[MAX_PATH] = {0};
  DWORD length = GetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", config, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    DWORD fullLength = GetFullPathNameW(config, MAX_PATH, full, nullptr);
    if (fullLength == 0 || fullLength >= MAX_PATH) wcscpy(full, config);
  }
  uint64_t hash = 14695981039346656037ull;
  for (const wchar_t* p = full; *p != 0; ++p) {
    hash ^= static_cast<uint64_t>(towupper(*p));
    hash *= 1099511628211ull;
  }
  return hash;
}

BOOL CALLBACK OpenBlock(INIT_ONCE*, void*, void**) {
  wchar_t name[64];
  uint64_t key = SessionKey();
  swprintf(name, 64, L"Local\\PlexcoreDouble-%016llx", static_cast<unsigned long long>(key));
  // A new mapping of the paging file starts zeroed: nothing set.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(SharedValues), name);
  if (mapping == nullptr) return TRUE;
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedValues));
  swprintf(name, 64, L"Local\\PlexcoreDoubleLock-%016llx", static_cast<unsigned long long>(key));
  HANDLE lock = CreateMutexW(nullptr, FALSE, name);
  if (view == nullptr || lock == nullptr) {
    if (view != nullptr) UnmapViewOfFile(view);
    if (lock != nullptr) CloseHandle(lock);
    CloseHandle(mapping);
    return TRUE;
  }
  g_block.mapping = mapping;
  g_block.lock = lock;
  g_block.values = static_cast<SharedValues*>(view);
  return TRUE;
}

}  // namespace

SharedValues* LockSharedValues() {
  InitOnceExecuteOnce(&g_blockOnce, OpenBlock, nullptr, nullptr);
  if (g_block.values == nullptr) {
    AcquireSRWLockExclusive(&g_ownLock);
    return &g_ownValues;
  }
  // A lock abandoned by a process that died is taken over: the values are plain numbers
  // and one text, nothing that a half-done write leaves unusable.
  WaitForSingleObject(g_block.lock, INFINITE);
  return g_block.values;
}

void UnlockSharedValues() {
  if (g_block.values == nullptr) {
    ReleaseSRWLockExclusive(&g_ownLock);
    return;
  }
  ReleaseMutex(g_block.lock);
}
