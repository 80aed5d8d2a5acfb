// The client's settings file "<roaming app data>\QuelinPcClient\Kestrio.ini", section
// "Kestrio": "Quality" (the bitrate the launcher last chose, Mbit/s), "MouseMode" (the game
// mode last confirmed, 2 or 3) and "CurrentAddress" (the server host of the last start). Every
// value is wide text. Nothing else in the client touches the file, and the folder is never
// created here. A path that would not fit in MAX_PATH, or an unknown folder, makes a write do
// nothing and a read find nothing.
#pragma once

#include <windows.h>

// Where the settings take the roaming application-data folder from; tests place it.
struct SettingsFileSeams {
  // Fills `folder` (MAX_PATH wide characters) and returns TRUE, or returns FALSE.
  BOOL (*getAppDataFolder)(wchar_t* folder);
};
extern SettingsFileSeams g_settingsFileSeams;

// The full path of the file into `path` (MAX_PATH characters); false when there is none.
bool SettingsFilePath(wchar_t* path);

void WriteQuality(int mbps);
// 1 with *out = the value (of the key's first 7 characters, read as decimal digits) when the
// key has a non-empty value; 0 with *out unchanged otherwise.
int ReadQuality(int* out);

void WriteMouseMode(int mode);
// *out = 0, then the key's value (first 7 characters, decimal) when it has one.
void ReadMouseMode(int* out);

// *out = a new narrow copy (malloc; the caller frees it) of the stored address, at most 32
// characters, in the OEM code page; left as it was when the key is absent or empty.
void ReadCurrentAddress(char** out);
// Writes the first `length` bytes of g_serverAddress (never more than its 32, and never past
// its terminator) as "CurrentAddress".
void WriteCurrentAddress(int length);
