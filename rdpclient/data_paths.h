// Where the client's files lie: the per-user data folder, "QuelinPCClient" in the roaming
// application-data folder, with the settings file "OstraDesktop.ini"; the program's folder.
#pragma once

#include <windows.h>

enum { OSTRA_PATH_SIZE = MAX_PATH };  // every kept path, with its NUL

// The roaming application-data folder: the "appdata" variable, or the shell's folder when
// the variable is missing or empty. False (nothing written) when the variable holds 260
// characters or more.
bool ReadRoamingAppData(char folder[OSTRA_PATH_SIZE]);

// The paths built from the folder now; false, `path` empty, when there is none or the path
// would not fit.
bool BuildClientDataDir(char path[OSTRA_PATH_SIZE]);
bool BuildSettingsIniPath(char path[OSTRA_PATH_SIZE]);

// The same paths, built on the first call that succeeds and kept for the life of the
// process; null while there is none.
const char* GetClientDataDir();
const char* GetSettingsIniPath();

// The stored-password file of slot index `slotIndex`: "<data folder>Config\LoginInfo<index>.txt".
// False, `path` empty, when there is no data folder or the path would not fit: a path cut
// short would name another file.
bool GetStoredPasswordPath(int slotIndex, char path[OSTRA_PATH_SIZE]);

// Drive and directory of the running program, ending with a backslash, into `folder`
// (empty when unknown).
void GetModuleDir(char folder[OSTRA_PATH_SIZE]);
