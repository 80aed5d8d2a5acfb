/*
 * Sets the config variable in the launcher's own environment, then loads the library file from the
 * client program's folder. It binds four exports into LauncherLibrary and stops at the first one
 * that is missing. A missing file is not an error: the call returns true with module still null.
 */
#include "launcher_library.h"

#include "text_utf8.h"

namespace {

// Resolves against the current folder and falls back to the path as given when the full path does
// not fit MAX_PATH. It keeps the trailing slash: "client.exe" run from C:\run gives "C:\run\".
std::wstring FolderOf(const std::wstring& program) {
  wchar_t full[MAX_PATH] = {0};
  DWORD length = GetFullPathNameW(program.c_str(), MAX_PATH, full, nullptr);
  std::wstring path = length > 0 && length < MAX_PATH ? std::wstring(full, length) : program;
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn* function, std::string* error) {
  *function = reinterpret_cast<Fn>(GetProcAddress(module, name));
  if (*function == nullptr) *error = std::string("the shared-data library has no ") + name;
  return *function != nullptr;
}

}  // namespace

bool LoadLauncherLibrary(const std::wstring& clientProgram, const std::wstring& configPath,
                         LauncherLibrary* library, std::string* error) {
  // The double reads its settings, and finds the session's shared values, through this
  // variable at its first call; the client gets the same one.
  SetEnvironmentVariableW(L"PLEXCORE_DOUBLE_CONFIG", configPath.c_str());
  std::wstring path = FolderOf(clientProgram) + PLEXCORE_LIBRARY_NAME;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the library's own dependencies resolve from its folder
  // first.
  library->module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library->module == nullptr) {
    *error = "cannot load the shared-data library " + ToUtf8(path);
    return false;
  }
  // && short-circuits, so *error names the first export that is missing.
  return Bind(library->module, PLEXCORE_DOUBLE_SET_HALVANE_WND, &library->setHalvaneWnd, error) &&
         Bind(library->module, PLEXCORE_DOUBLE_SET_PORTAL_WND, &library->setPortalWnd, error) &&
         Bind(library->module, PLEXCORE_DOUBLE_SET_LOGIN_OPERATE_WND,
              &library->setLoginOperateWnd, error) &&
         Bind(library->module, "GetKestrioWnd", &library->getKestrioWnd, error);
}
