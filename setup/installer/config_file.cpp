#include "config_file.h"

#include <windows.h>

#include <wchar.h>

int WriteInstallRoot(const wchar_t* configFile, const wchar_t* root) {
  if (!WritePrivateProfileStringW(CONFIG_FILE_SECTION, CONFIG_FILE_KEY_ROOT, root, configFile)) return 0;
  // The call can report success for a file it could not create: only the file on disk counts.
  DWORD attributes = GetFileAttributesW(configFile);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  wchar_t written[1024] = {0};
  GetPrivateProfileStringW(CONFIG_FILE_SECTION, CONFIG_FILE_KEY_ROOT, L"", written, 1024, configFile);
  return wcscmp(written, root) == 0 ? 1 : 0;
}
