// The launcher's hold on the shared-data library: the copy beside the client program, which
// is the one the client loads, so that what the launcher stores there the client reads and
// the reverse.
#pragma once

#include <windows.h>

#include <string>

#include "launcher_side.h"
#include "shared_data.h"

struct LauncherLibrary {
  HMODULE module = nullptr;
  SetLauncherWndFn setHalvaneWnd = nullptr;
  SetLauncherWndFn setPortalWnd = nullptr;
  SetLauncherWndFn setLoginOperateWnd = nullptr;
  GetLauncherWndFn getKestrioWnd = nullptr;
};

// Loads "Plexcore.dll" from the folder of `clientProgram` with the session's settings file
// `configPath` (which names the values the session shares). Without the file there is no
// library (module null), as for a client started without one; false with *error set when
// the file is there but is not the double.
bool LoadLauncherLibrary(const std::wstring& clientProgram, const std::wstring& configPath,
                         LauncherLibrary* library, std::string* error);
