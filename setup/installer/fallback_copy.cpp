#include "fallback_copy.h"

#include <wchar.h>

#include "config_file.h"
#include "install_boxes.h"
#include "install_exit_codes.h"
#include "install_paths.h"
#include "install_state.h"
#include "install_trace.h"
#include "payload_copy.h"
#include "system_command.h"

namespace {

const wchar_t kDataFolderName[] = L"QuelinPCClient";
const wchar_t kLogName[] = L"install_copy.log";

bool FolderExists(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

const wchar_t* GetAppDataDir(void) {
  if (g_appDataDir[0] == L'\0') {
    wchar_t value[INSTALL_PATH_CHARS] = {0};
    DWORD length = GetEnvironmentVariableW(L"appdata", value, INSTALL_PATH_CHARS);
    if (length >= INSTALL_PATH_CHARS) return nullptr;
    int written = _snwprintf(g_appDataDir, INSTALL_PATH_CHARS - 1, L"%s\\%s\\", value, kDataFolderName);
    if (written < 0) {
      g_appDataDir[0] = L'\0';
      return nullptr;
    }
  }
  return g_appDataDir;
}

std::wstring FallbackLogPath(void) {
  const wchar_t* folder = GetAppDataDir();
  if (folder == nullptr || !FolderExists(folder)) return L"nul";
  // Full: the command interpreter runs in the system folder, and a folder without a drive
  // (APPDATA unset) means the installer's current drive, not that one's.
  wchar_t full[INSTALL_PATH_CHARS] = {0};
  DWORD length = GetFullPathNameW(folder, INSTALL_PATH_CHARS, full, nullptr);
  if (length == 0 || length >= INSTALL_PATH_CHARS) return L"nul";
  return std::wstring(full, length) + kLogName;
}

std::wstring XcopyCommandLine(const std::wstring& source, const std::wstring& target,
                              const std::wstring& log) {
  return L"CMD /c echo A| xcopy \"" + source + L"\"  \"" + target + L"\\\" /e > \"" + log + L"\"";
}

int RunFallbackCopy(const std::wstring& configFile) {
  std::wstring command = XcopyCommandLine(g_sourcePath, g_installPath, FallbackLogPath());
  InstallTraceW(L"%s\n", command.c_str());
  // cmd starts xcopy: both in one job, so that a stop ends the copy itself, not only cmd.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return 0;
  HANDLE xcopy = StartSystemCommandInJob(command, job);
  if (xcopy == nullptr) {
    CloseHandle(job);
    return 0;
  }
  HANDLE waits[2] = {xcopy, g_installStopEvent};
  DWORD woke = WaitForMultipleObjects(g_installStopEvent != nullptr ? 2 : 1, waits, FALSE, INFINITE);
  DWORD exitCode = 1;
  if (woke != WAIT_OBJECT_0) {
    // The installer is closing: nothing is to go on writing into the folder after it.
    TerminateJobObject(job, 1);
    WaitForSingleObject(xcopy, 5000);
  } else if (!GetExitCodeProcess(xcopy, &exitCode)) {
    exitCode = 1;
  }
  CloseHandle(xcopy);
  CloseHandle(job);
  if (exitCode != 0) {
    InstallTrace("xcopy exit code %lu\n", exitCode);
    return 0;
  }
  // xcopy also ends with 0 when single files failed or its log could not be opened.
  if (!PayloadInPlace(g_sourcePath, g_installPath)) {
    InstallTrace("xcopy left entries out\n");
    return 0;
  }
  return WriteInstallRoot(configFile.c_str(), g_rootPath);
}

DWORD WINAPI XcopyThreadProc(LPVOID param) {
  wchar_t folder[MAX_PATH] = {0};
  GetModuleDir(folder, MAX_PATH);
  int copied = RunFallbackCopy(ConfigFileOf(ParentFolderOf(folder)));
  if (InstallStopRequested()) return 0;
  if (!copied) ShowInstallBox(INSTALL_BOX_FALLBACK_FAILED);
  if (g_hMainWnd == nullptr || !PostMessageW(g_hMainWnd, WM_FALLBACK_DONE, copied, 0)) {
    ExitProcess(copied ? INSTALL_EXIT_DONE : INSTALL_EXIT_FAILED);
  }
  return 0;
}
