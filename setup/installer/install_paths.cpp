/*
 * Derives the installer's paths from the running program's folder. GetModuleDir gives that folder,
 * ParentFolderOf drops its last component, and PayloadFolderOf and ConfigFileOf append fixed
 * names. A typed target passes through TypedFolder and IsFullFolderPath. InstallFolderFits then
 * checks it against MAX_PATH limits, using its ANSI length and the payload's longest paths.
 */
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
  // Sized for the parts of a path under MAX_PATH; a drive takes two characters and its NUL.
  wchar_t drive[3], directory[256], name[256], extension[256];
  if (_wsplitpath_s(program, drive, 3, directory, 256, name, 256, extension, 256) != 0) return 0;
  // _snwprintf leaves no NUL when the text fills its count, hence the terminator below; a negative
  // result means the folder was cut short.
  int written = _snwprintf(buffer, size - 1, L"%s%s", drive, directory);
  buffer[size - 1] = L'\0';
  return written >= 0 ? 1 : 0;
}

std::wstring ParentFolderOf(const std::wstring& installerFolder) {
  std::wstring parent = installerFolder;
  if (!parent.empty() && parent.back() == L'\\') parent.pop_back();
  // Scans from the last index down to 2, so "C:\Install" is cut at index 2 and gives "C:"; a text
  // with no backslash from index 2 on comes back unchanged.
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

std::wstring TargetFolderOf(const std::wstring& chosen) {
  return chosen + L"\\" PAYLOAD_FOLDER_NAME;
}

std::wstring TypedFolder(const wchar_t* text) {
  std::wstring folder = text;
  size_t first = folder.find_first_not_of(L' ');
  if (first == std::wstring::npos) return std::wstring();
  // For example, "  D:/a b  " gives "D:\a b": blanks inside the text stay.
  folder = folder.substr(first, folder.find_last_not_of(L' ') + 1 - first);
  for (wchar_t& c : folder) {
    if (c == L'/') c = L'\\';
  }
  return folder;
}

bool IsFullFolderPath(const wchar_t* folder) {
  wchar_t drive = folder[0];
  bool driveLetter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  // Only "X:\" counts for a drive, since "X:" or "X:a" would be relative to that drive's current
  // folder.
  if (driveLetter && folder[1] == L':' && folder[2] == L'\\') return true;
  if (folder[0] != L'\\' || folder[1] != L'\\') return false;
  // \\server\share: "\\?\" and "\\.\" name devices and raw paths, not servers.
  const wchar_t* server = folder + 2;
  const wchar_t* serverEnd = wcschr(server, L'\\');
  if (serverEnd == nullptr || serverEnd == server) return false;
  std::wstring name(server, serverEnd);
  if (name == L"?" || name == L"." || name.find(L'/') != std::wstring::npos) return false;
  const wchar_t* share = serverEnd + 1;
  // The share must start right after a single separator, so "\\srv\" and "\\srv\\x" are refused.
  return *share != L'\0' && *share != L'\\' && *share != L'/';
}

void RemoveOneTrailingBackslash(wchar_t* path) {
  size_t length = wcslen(path);
  if (length > 0 && path[length - 1] == L'\\') path[length - 1] = L'\0';
}

bool InstallFolderFits(const wchar_t* chosen, const std::wstring& payload) {
  std::wstring target = TargetFolderOf(chosen);
  // The target, with its NUL, must fit the shared path buffers.
  if (target.size() >= INSTALL_PATH_CHARS) return false;
  char* narrow = nullptr;
  if (!WideToAnsi(chosen, &narrow)) return false;
  size_t narrowLength = strlen(narrow);
  free(narrow);
  // The ANSI form may take more bytes than characters, and the folder check holds at most 259
  // bytes.
  if (narrowLength > kLongestPath) return false;
  // A payload that cannot be read is the copy's failure to report, not the folder's.
  PayloadPathLengths longest = LongestPayloadPaths(payload);
  // For example, a 100-character target with a 150-character deepest folder gives 250, more than
  // 247, and is refused; a file may reach 259.
  if (longest.folder > 0 && target.size() + longest.folder > kLongestFolder) return false;
  if (longest.file > 0 && target.size() + longest.file > kLongestPath) return false;
  // With an empty or unreadable payload both lengths are 0, and only the target itself is
  // measured.
  return target.size() <= kLongestFolder;
}
