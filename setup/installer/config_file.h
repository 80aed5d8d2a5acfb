// "Config.ini" in the folder "Install" beside the payload: the one record the installer
// leaves, the copied folder under [config] root=, written through the private-profile calls
// (which make the file and the section when they are missing; the folder must exist).
#pragma once

#define CONFIG_FILE_SECTION L"config"
#define CONFIG_FILE_KEY_ROOT L"root"

// 1 when "root" = `root` was written into `configFile`, 0 otherwise.
int WriteInstallRoot(const wchar_t* configFile, const wchar_t* root);
