// Install.exe with stand-ins at the copy's two seams, for states of the worker that a real
// disk does not bring about on demand. Its command line (Install.exe reads none):
//   --refuse-folder NAME      making a target folder of that name fails with access denied
//   --file-pause-ms MS        every file copy waits that long first (a slow disk)
//   --last-copy-pause-ms MS   the copy that completes the payload waits that long first
// Everything else is Install.exe's own start-up, window and engine.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "install_state.h"
#include "payload_copy.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show);

namespace {

std::vector<std::wstring> g_refusedFolders;
DWORD g_filePauseMs = 0;
DWORD g_lastCopyPauseMs = 0;

void PauseBeforeCopy(void) {
  if (g_filePauseMs > 0) Sleep(g_filePauseMs);
  if (g_lastCopyPauseMs > 0 && copys + 1 == files + folders) Sleep(g_lastCopyPauseMs);
}

int RefusingCreateFolder(const wchar_t* path) {
  std::wstring name = path;
  name = name.substr(name.find_last_of(L'\\') + 1);
  for (const std::wstring& refused : g_refusedFolders) {
    if (lstrcmpiW(refused.c_str(), name.c_str()) == 0) return ERROR_ACCESS_DENIED;
  }
  if (g_lastCopyPauseMs > 0 && copys + 1 == files + folders) Sleep(g_lastCopyPauseMs);
  return SHCreateDirectoryExW(nullptr, path, nullptr);
}

BOOL WINAPI PausingCopyFile(const wchar_t* from, const wchar_t* to, BOOL failIfExists) {
  PauseBeforeCopy();
  return CopyFileW(from, to, failIfExists);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int show) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args != nullptr && i + 1 < count; i += 2) {
    std::wstring option = args[i];
    if (option == L"--refuse-folder") {
      g_refusedFolders.push_back(args[i + 1]);
    } else if (option == L"--file-pause-ms") {
      g_filePauseMs = static_cast<DWORD>(_wtoi(args[i + 1]));
    } else if (option == L"--last-copy-pause-ms") {
      g_lastCopyPauseMs = static_cast<DWORD>(_wtoi(args[i + 1]));
    }
  }
  g_createFolderOperation = RefusingCreateFolder;
  g_copyFileOperation = PausingCopyFile;
  return wWinMain(instance, previous, GetCommandLineW(), show);
}
