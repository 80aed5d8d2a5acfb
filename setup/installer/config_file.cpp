#include "config_file.h"

#include <windows.h>

int WriteInstallRoot(const wchar_t* configFile, const wchar_t* root) {
  return WritePrivateProfileStringW(CONFIG_FILE_SECTION, CONFIG_FILE_KEY_ROOT, root, configFile) ? 1 : 0;
}
