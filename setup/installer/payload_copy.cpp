/*
 * Walks payload trees with FindFirstFileW and FindNextFileW, skipping only the "." and ".."
 * entries, for four jobs. It counts files and folders into shared counters and returns a byte
 * total, copies the tree recursively while raising the shared copys counter, checks a finished
 * copy by existence and size, and measures the longest relative paths. Folder creation and file
 * copy go through two replaceable function pointers, which hold SHCreateDirectoryExW and
 * CopyFileW. The counters change only through interlocked increments, so the window's timer can
 * read them while the worker runs.
 */
#include "payload_copy.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <wchar.h>

#include "install_boxes.h"
#include "install_state.h"
#include "install_trace.h"

namespace {

int CreateFolderWithParents(const wchar_t* path) {
  return SHCreateDirectoryExW(nullptr, path, nullptr);
}

// The comparison is exact, so hidden-style names such as ".config" are kept.
bool IsDotOrDotDot(const wchar_t* name) {
  return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

bool IsFolder(const WIN32_FIND_DATAW& found) {
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint64_t FileSize(const WIN32_FIND_DATAW& found) {
  // Joins the high and low halves into one 64-bit size.
  return (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

void EnsureBackslash(std::wstring* path) {
  // An empty path becomes "\" itself.
  if (path->empty() || path->back() != L'\\') path->push_back(L'\\');
}

void Longest(const std::wstring& folder, size_t below, PayloadPathLengths* longest) {
  WIN32_FIND_DATAW found;
  // The caller passes the folder without a trailing backslash; a folder that cannot be listed adds
  // nothing.
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (IsDotOrDotDot(found.cFileName)) continue;
    // The 1 counts the backslash: for payload\a\bc, "a" gives 0+1+1 = 2 and "bc" gives 2+1+2 = 5,
    // the length of "\a\bc".
    size_t length = below + 1 + wcslen(found.cFileName);
    if (IsFolder(found)) {
      if (length > longest->folder) longest->folder = length;
      Longest(folder + L"\\" + found.cFileName, length, longest);
    } else if (length > longest->file) {
      longest->file = length;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

CreateFolderOperation g_createFolderOperation = CreateFolderWithParents;
CopyFileOperation g_copyFileOperation = CopyFileW;

uint64_t CountFolder(const wchar_t* path, volatile LONG* fileCounter, volatile LONG* folderCounter) {
  std::wstring folder = path;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  uint64_t total = 0;
  do {
    if (IsDotOrDotDot(found.cFileName)) continue;
    if (IsFolder(found)) {
      total += CountFolder((folder + L"\\" + found.cFileName).c_str(), fileCounter, folderCounter);
      // A folder is counted after everything below it.
      InterlockedIncrement(folderCounter);
    } else {
      InterlockedIncrement(fileCounter);
      total += FileSize(found);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return total;
}

int CopyFolder(std::wstring source, std::wstring target, BOOL failIfExists) {
  if (!PathIsDirectoryW(source.c_str())) {
    ShowInstallBox(INSTALL_BOX_NOT_A_FOLDER);
    InstallTraceW(L"%s", source.c_str());
    return 0;
  }
  EnsureBackslash(&source);
  EnsureBackslash(&target);
  InstallTraceW(L"%s", source.c_str());
  InstallTraceW(L"%s", target.c_str());

  WIN32_FIND_DATAW found;
  // On Windows "*.*" also matches names with no dot.
  HANDLE search = FindFirstFileW((source + L"*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    InstallTrace("2--findfirst\n");
    return 0;
  }
  do {
    // Names such as ".config" are payload like any other; only the two links are skipped.
    if (IsDotOrDotDot(found.cFileName)) continue;
    // Checked once per entry, before anything of that entry is made or copied.
    if (InstallStopRequested()) {
      FindClose(search);
      return 0;
    }
    std::wstring name = found.cFileName;
    if (IsFolder(found)) {
      int made = g_createFolderOperation((target + name).c_str());
      // ERROR_ALREADY_EXISTS counts as made, so a copy over an earlier install goes on. Other
      // errors skip the whole subtree without counting it.
      if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        ShowInstallBox(INSTALL_BOX_CREATE_DIR_FAILED, nullptr, made);
        continue;
      }
      InterlockedIncrement(&copys);
      InstallTraceW(L"1--[%d] %s%s.\n", static_cast<int>(copys), target.c_str(), name.c_str());
      // A failure anywhere below ends the whole copy, not just this folder.
      if (!CopyFolder(source + name + L"\\", target + name + L"\\", failIfExists)) {
        InstallTrace("3--CopyFiles1\n");
        FindClose(search);
        return 0;
      }
    } else {
      if (!g_copyFileOperation((source + name).c_str(), (target + name).c_str(), failIfExists)) {
        InstallTrace("4--CopyFiles1\n");
        FindClose(search);
        return 0;
      }
      // Counted only after the copy succeeds, so copys never runs ahead of what is on disk.
      InterlockedIncrement(&copys);
      InstallTraceW(L"2--[%d] %s%s.\n", static_cast<int>(copys), target.c_str(), name.c_str());
    }
  } while (FindNextFileW(search, &found));
  InstallTrace("5--Return\n");
  FindClose(search);
  return 1;
}

bool PayloadInPlace(const std::wstring& source, const std::wstring& target) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((source + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool inPlace = true;
  do {
    if (IsDotOrDotDot(found.cFileName)) continue;
    std::wstring from = source + L"\\" + found.cFileName;
    std::wstring to = target + L"\\" + found.cFileName;
    WIN32_FILE_ATTRIBUTE_DATA there;
    if (!GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &there)) {
      inPlace = false;
    } else if (IsFolder(found)) {
      // A source folder needs a folder at the target whose whole subtree matches as well.
      inPlace = (there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && PayloadInPlace(from, to);
    } else {
      uint64_t size = (static_cast<uint64_t>(there.nFileSizeHigh) << 32) | there.nFileSizeLow;
      inPlace = (there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && size == FileSize(found);
    }
  } while (inPlace && FindNextFileW(search, &found));
  FindClose(search);
  return inPlace;
}

PayloadPathLengths LongestPayloadPaths(const std::wstring& payload) {
  PayloadPathLengths longest;
  // Lengths start at 0, relative to the payload root.
  Longest(payload, 0, &longest);
  return longest;
}
