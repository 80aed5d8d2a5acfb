// The launcher double's command line (described in launcher_main.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct LauncherOptions {
  std::wstring recordPath;
  std::wstring plexcoreTemplatePath;  // empty: start from no settings
  std::wstring plexcoreConfigPath;
  std::wstring scriptPath;            // empty: no commands
  DWORD timeoutMs = 60000;
  std::wstring workingDir;            // empty: the launcher's
  std::vector<std::pair<std::wstring, std::wstring>> env;
  std::wstring commandTail;
  std::wstring clientProgram;
  std::vector<std::wstring> clientArgs;
};

// False with *error set when the arguments (argv[1] onwards) do not make a session.
bool ParseLauncherOptions(int argc, wchar_t** argv, LauncherOptions* options, std::string* error);
