// Where the installer finds its payload and writes its record, and whether a chosen folder
// leaves room for the payload's paths.
#pragma once

#include <windows.h>

#include <string>

// The payload's folder name, appended to the parent folder for the source and to the chosen
// folder for the target.
#define PAYLOAD_FOLDER_NAME L"QuelinYun"

// The drive and directory of the running program, ending in a backslash, written with one
// character less than `size`. 1 when the folder was written, 0 otherwise.
int GetModuleDir(wchar_t* buffer, size_t size);

// The installer folder less its trailing backslash and its last component ("C:\Setup\Install\"
// gives "C:\Setup", "C:\Install\" gives "C:"). The characters at index 0 and 1 are never taken
// for a separator, so a drive stays whole.
std::wstring ParentFolderOf(const std::wstring& installerFolder);
// "%s\QuelinYun" and "%s\Install\Config.ini" of the parent folder.
std::wstring PayloadFolderOf(const std::wstring& parentFolder);
std::wstring ConfigFileOf(const std::wstring& parentFolder);
// The payload beside the running installer.
std::wstring InstallerPayloadFolder(void);

// The folder the payload goes to for a chosen folder (one trailing backslash removed), which
// is also the value recorded as "root": "<chosen>\QuelinYun".
std::wstring TargetFolderOf(const std::wstring& chosen);

// The folder text as the install reads it: the blanks around it trimmed (Windows drops a
// trailing blank when it makes a folder, so the folder made and the one recorded would differ)
// and each / taken as \.
std::wstring TypedFolder(const wchar_t* text);

// True when `folder` is a full path: a drive letter with a backslash (D:\...) or a network
// share (\\server\share...). Anything else would be taken relative to the installer's current
// folder or drive.
bool IsFullFolderPath(const wchar_t* folder);

// Removes one trailing backslash, so that D:\ becomes D: and C:\a\\ becomes C:\a\.
void RemoveOneTrailingBackslash(wchar_t* path);

// True when `chosen` (without a trailing backslash) can take the payload `payload`: the
// folder with "\QuelinYun" fits the installer's path buffers, its ANSI form fits the folder
// check, and every file and folder of the payload fits the system's path limits below it.
bool InstallFolderFits(const wchar_t* chosen, const std::wstring& payload);
