#include "install_paths.h"

#include <stdlib.h>
#include <wchar.h>

#include "folder_make.h"
#include "install_state.h"
#include "payload_copy.h"

namespace {

const size_t kLongestPath = MAX_PATH - 1;
// CreateDirectoryW leaves room for an 8.3 name below a folder.
const size_t kLongestFolder = MAX_PATH - 12 - 1;

}  // namespace

int GetModuleDir(wchar_t* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  wchar_t program[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  wchar_t drive[3], directory[256], name[256], extension[256];
  if (_wsplitpath_s(program, drive, 3, directory, 256, name, 256, extension, 256) != 0) return 0;
  int written = _snwprintf(buffer, size - 1, L"%s%s", drive, directory);
  buffer[size - 1] = L'\0';
  return written >= 0 ? 1 : 0;
}

std::wstring ParentFolderOf(const std::wstring& installerFolder) {
  std::wstring parent = installerFolder;
  if (!parent.empty() && parent.back() == L'\\') parent.pop_back();
  for (size_t at = parent.size(); at-- > 2;) {
    if (parent[at] == L'\\') {
      parent.resize(at);
      break;
    }
  }
  return parent;
}

std::wstring PayloadFolderOf(const std::wstring& parentFolder) {
  return parentFolder + L"\\" PAYLOAD_FOLDER_NAME;
}

std::wstring ConfigFileOf(const std::wstring& parentFolder) {
  return parentFolder + L"\\Install\\Config.ini";
}

std::wstring InstallerPayloadFolder(void) {
  wchar_t folder[MAX_PATH] = {0};
  GetModuleDir(folder, MAX_PATH);
  return PayloadFolderOf(ParentFolderOf(folder));
}

void RemoveOneTrailingBackslash(wchar_t* path) {
  size_t length = wcslen(path);
  if (length > 0 && path[length - 1] == L'\\') path[length - 1] = L'\0';
}

bool InstallFolderFits(const wchar_t* chosen, const std::wstring& payload) {
  std::wstring target = std::wstring(chosen) + L"\\" PAYLOAD_FOLDER_NAME;
  if (target.size() >= INSTALL_PATH_CHARS) return false;
  char* narrow = nullptr;
  if (!WideToAnsi(chosen, &narrow)) return false;
  size_t narrowLength = strlen(narrow);
  free(narrow);
  if (narrowLength > kLongestPath) return false;
  // A payload that cannot be read is the copy's failure to report, not the folder's.
  PayloadPathLengths longest = LongestPayloadPaths(payload);
  if (longest.folder > 0 && target.size() + longest.folder > kLongestFolder) return false;
  if (longest.file > 0 && target.size() + longest.file > kLongestPath) return false;
  return target.size() <= kLongestFolder;
}
