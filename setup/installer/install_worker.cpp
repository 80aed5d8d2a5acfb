#include "install_worker.h"

#include <stdint.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "config_file.h"
#include "folder_make.h"
#include "install_boxes.h"
#include "install_exit_codes.h"
#include "install_paths.h"
#include "install_state.h"
#include "install_trace.h"
#include "payload_copy.h"

namespace {

// A taskkill that has not ended by then is not waited for any longer.
const DWORD kLauncherEndWaitMs = 30000;
const DWORD kPauseBeforeDoneMs = 2000;

// The chosen folder exists, or is made; a bare drive such as D: is taken as it is.
bool ChosenFolderReady(void) {
  size_t length = wcslen(g_installPath);
  if (length > 0 && g_installPath[length - 1] == L':') return true;
  char* narrow = nullptr;
  if (!WideToAnsi(g_installPath, &narrow)) return false;
  int status = EnsureDirectory(narrow, true);
  if (status != 0) status = EnsureDirectory(narrow, false);
  free(narrow);
  return status == 0;
}

void WaitForLauncherEnd(HANDLE command) {
  if (command == nullptr) return;
  HANDLE waits[2] = {command, g_installStopEvent};
  WaitForMultipleObjects(g_installStopEvent != nullptr ? 2 : 1, waits, FALSE, kLauncherEndWaitMs);
  CloseHandle(command);
}

}  // namespace

int RunInstall(void) {
  wchar_t folder[MAX_PATH] = {0};
  GetModuleDir(folder, MAX_PATH);
  return RunInstallFrom(folder);
}

int RunInstallFrom(const wchar_t* installerFolder) {
  std::wstring parent = ParentFolderOf(installerFolder);
  std::wstring source = PayloadFolderOf(parent);
  std::wstring configFile = ConfigFileOf(parent);
  if (!ChosenFolderReady()) return 0;

  uint64_t total = CountFolder(source.c_str(), &files, &folders);
  if (total == 0) {
    ShowInstallBox(INSTALL_BOX_PAYLOAD_EMPTY);
    return 0;
  }
  InstallTraceW(L"%s", source.c_str());
  InstallTraceW(L"%s", g_installPath);

  // The window refused folders that leave no room for these before it started the worker.
  std::wstring target = TargetFolderOf(g_installPath);
  if (target.size() >= INSTALL_PATH_CHARS || source.size() >= INSTALL_PATH_CHARS) return 0;
  wcscpy(g_installPath, target.c_str());
  wcscpy(g_sourcePath, source.c_str());

  g_createFolderOperation(g_installPath);  // a target that cannot be made fails the first copy
  if (!CopyFolder(source, g_installPath, FALSE)) {
    if (!InstallStopRequested()) ShowInstallBox(INSTALL_BOX_COPY_FAILED);
    return 0;
  }
  InstallTrace("====>real copys:[%d],files:[%d],folders:[%d].", static_cast<int>(copys),
               static_cast<int>(files), static_cast<int>(folders));
  // An incomplete copy is recorded by the fallback copy once that has put the payload in place.
  if (static_cast<uint64_t>(copys) >= static_cast<uint64_t>(files) + static_cast<uint64_t>(folders)) {
    if (!WriteInstallRoot(configFile.c_str(), g_rootPath)) {
      InstallTraceW(L"cannot write %s\n", configFile.c_str());
      return 0;
    }
  }
  return 1;
}

DWORD WINAPI InstallThreadProc(LPVOID param) {
  WaitForLauncherEnd(static_cast<HANDLE>(param));
  if (InstallStopRequested()) return 0;
  if (RunInstall()) {
    InterlockedExchange(&g_installCopied, 1);
    PauseUnlessStopped(kPauseBeforeDoneMs);
    InstallTrace("----->Install end---- set event!\n");
    if (g_installDoneEvent != nullptr) SetEvent(g_installDoneEvent);
    return 0;
  }
  if (InstallStopRequested()) return 0;
  InterlockedExchange(&g_installOk, 0);
  ShowInstallBox(INSTALL_BOX_INSTALL_FAILED);
  // The window ends the installer once this thread has ended; without a window there is
  // nobody left to, and no static destructors must run under this live thread.
  if (g_hMainWnd == nullptr || !PostMessageW(g_hMainWnd, WM_INSTALL_FAILED, 0, 0)) ExitProcess(INSTALL_EXIT_FAILED);
  return 0;
}
