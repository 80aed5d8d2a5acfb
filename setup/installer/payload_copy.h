// The payload copy engine: counting the payload, copying it into the target, and checking
// that a copy made by other means put every entry in place. Plain functions over paths.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>

// The two calls through which the copy changes the target: SHCreateDirectoryExW (making the
// folder with any missing parent; its result: 0, ERROR_ALREADY_EXISTS or an error) and
// CopyFileW.
typedef int (*CreateFolderOperation)(const wchar_t* path);
typedef BOOL(WINAPI* CopyFileOperation)(const wchar_t* from, const wchar_t* to, BOOL failIfExists);
extern CreateFolderOperation g_createFolderOperation;
extern CopyFileOperation g_copyFileOperation;

// Adds 1 to *fileCounter for every file and to *folderCounter for every folder below `path`
// (the counters grow while it runs); returns the files' 64-bit byte total, 0 when the folder
// cannot be listed.
uint64_t CountFolder(const wchar_t* path, volatile LONG* fileCounter, volatile LONG* folderCounter);

// Copies the tree `source` into `target`, adding 1 to `copys` for every folder made (or found)
// and every file copied. 1 when the listing ran through, 0 on a failed file, a listing that
// cannot be opened, a source that is no folder, or a stop asked for by the window. A folder
// that cannot be made is reported and skipped, so the count then ends short.
int CopyFolder(std::wstring source, std::wstring target, BOOL failIfExists);

// True when every folder of `source` exists in `target` and every file there has the same size.
bool PayloadInPlace(const std::wstring& source, const std::wstring& target);

// The longest paths below the payload, as lengths of "\a\b" relative to it; 0 when none.
struct PayloadPathLengths {
  size_t file = 0;
  size_t folder = 0;
};
PayloadPathLengths LongestPayloadPaths(const std::wstring& payload);
