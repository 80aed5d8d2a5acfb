#include "system_folder.h"

#include <windows.h>

#include "shared_file.h"
#include "sibling_program.h"
#include "text_utf8.h"

namespace {

// Wine runs its built-in program for a name in the system folder unless told otherwise.
bool PreferTheFileThere(const std::wstring& program) {
  HKEY key = nullptr;
  // Creates the key if it does not exist yet.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const wchar_t native[] = L"native";
  // The value is named after the program; its size includes the terminating null.
  LONG set = RegSetValueExW(key, program.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(native),
                            sizeof native);
  RegCloseKey(key);
  return set == ERROR_SUCCESS;
}

}  // namespace

bool PlaceInSystemFolder(const std::wstring& program, std::string* error) {
  wchar_t folder[MAX_PATH] = {0};
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    *error = "no system folder";
    return false;
  }
  std::wstring source = ProgramBesideSelf(program);
  std::wstring target = std::wstring(folder) + L"\\" + program;
  std::string bytes = ReadSharedFile(source);
  if (bytes.empty()) {
    *error = "cannot read " + ToUtf8(source);
    return false;
  }
  if (ReadSharedFile(target) != bytes) {
    // Whole or not at all: another test program may be starting it meanwhile.
    std::wstring part = target + L"." + std::to_wstring(GetCurrentProcessId());
    bool placed = CopyFileW(source.c_str(), part.c_str(), FALSE) &&
                  MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Removes the process's copy when the move did not take it; after a move there is nothing left
    // to delete.
    DeleteFileW(part.c_str());
    // A failed copy or move is still a success when the target now holds the same bytes, placed by
    // another test program meanwhile.
    if (!placed && ReadSharedFile(target) != bytes) {
      *error = "cannot place " + ToUtf8(target) + ", error " + std::to_string(GetLastError());
      return false;
    }
  }
  if (!PreferTheFileThere(program)) {
    *error = "cannot set Wine's override for " + ToUtf8(program);
    return false;
  }
  return true;
}
