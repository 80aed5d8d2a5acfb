/*
 * Builds the client's paths under the user's roaming application-data folder: a data directory,
 * the settings file in it, a per-slot stored-password file, and the program's own folder. Every
 * builder leaves an empty string on failure; the first two are kept in static buffers, and an
 * empty buffer means the next call builds again.
 */
#include "data_paths.h"

#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kDataFolderName[] = "QuelinPCClient";
const char kSettingsFileName[] = "OstraDesktop.ini";

// snprintf that reports a cut text as a failure and then leaves `out` empty.
template <typename... Args>
bool FormatWhole(char* out, size_t size, const char* format, Args... args) {
  int length = snprintf(out, size, format, args...);
  // Negative means an encoding error; a length equal to size means the terminator did not fit,
  // e.g. a 10-character result in a 10-byte buffer.
  if (length < 0 || static_cast<size_t>(length) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

const char* Kept(char* kept, bool (*build)(char*)) {
  if (kept[0] == 0 && !build(kept)) return nullptr;
  return kept;
}

}  // namespace

bool ReadRoamingAppData(char folder[OSTRA_PATH_SIZE]) {
  char value[OSTRA_PATH_SIZE] = {0};
  DWORD length = GetEnvironmentVariableA("appdata", value, sizeof value);
  // When the buffer is too small, GetEnvironmentVariableA returns the size it needs, which is
  // never below sizeof value.
  if (length >= sizeof value) return false;
  if (length == 0) {
    // Without the variable the folder is still the user's roaming one, never the root of
    // the current drive.
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, value))) {
      return false;
    }
  }
  memcpy(folder, value, sizeof value);
  return true;
}

bool BuildClientDataDir(char path[OSTRA_PATH_SIZE]) {
  char appData[OSTRA_PATH_SIZE];
  path[0] = 0;
  // The directory ends with a backslash, which GetStoredPasswordPath relies on when it appends
  // Config directly.
  return ReadRoamingAppData(appData) &&
         FormatWhole(path, OSTRA_PATH_SIZE, "%s\\%s\\", appData, kDataFolderName);
}

bool BuildSettingsIniPath(char path[OSTRA_PATH_SIZE]) {
  char appData[OSTRA_PATH_SIZE];
  path[0] = 0;
  return ReadRoamingAppData(appData) &&
         FormatWhole(path, OSTRA_PATH_SIZE, "%s\\%s\\%s", appData, kDataFolderName,
                     kSettingsFileName);
}

const char* GetClientDataDir() {
  static char kept[OSTRA_PATH_SIZE];
  return Kept(kept, BuildClientDataDir);
}

const char* GetSettingsIniPath() {
  static char kept[OSTRA_PATH_SIZE];
  return Kept(kept, BuildSettingsIniPath);
}

bool GetStoredPasswordPath(int slotIndex, char path[OSTRA_PATH_SIZE]) {
  path[0] = 0;
  const char* dataDir = GetClientDataDir();
  return dataDir != nullptr &&
         FormatWhole(path, OSTRA_PATH_SIZE, "%sConfig\\LoginInfo%d.txt", dataDir, slotIndex);
}

void GetModuleDir(char folder[OSTRA_PATH_SIZE]) {
  char program[OSTRA_PATH_SIZE] = {0};
  folder[0] = 0;
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return;
  char drive[_MAX_DRIVE], directory[_MAX_DIR];
  _splitpath(program, drive, directory, nullptr, nullptr);
  // Passing one byte less than the buffer means the result must fit in OSTRA_PATH_SIZE - 2
  // characters; a failed module lookup or a cut result leaves folder empty.
  FormatWhole(folder, OSTRA_PATH_SIZE - 1, "%s%s", drive, directory);
}
