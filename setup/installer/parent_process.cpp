/*
 * Finds the process that started the installer by asking ntdll's NtQueryInformationProcess for
 * basic information, and terminates it only after a chain of checks. It must still be running,
 * created no later than the installer, and have the setup package's image name. Each step fails
 * closed: an id, handle, time or name that cannot be got means nothing is ended, and
 * KillParentAndExit exits in every case.
 */
#include "parent_process.h"

#include <stdlib.h>
#include <wchar.h>

#include "install_exit_codes.h"
#include "setup_commands.h"

namespace {

// ProcessBasicInformation as ntdll fills it.
struct BasicProcessInformation {
  // Only inheritedFromUniqueProcessId is read; the other fields keep the size and order that ntdll
  // writes.
  LONG exitStatus;
  void* pebBaseAddress;
  ULONG_PTR affinityMask;
  LONG basePriority;
  ULONG_PTR uniqueProcessId;
  ULONG_PTR inheritedFromUniqueProcessId;
};

typedef LONG(WINAPI* QueryInformationProcess)(HANDLE, int, void*, ULONG, ULONG*);

// Marks an unknown parent; IsSetupPackageParent refuses it, and refuses id 0 as well.
const DWORD kNoProcess = static_cast<DWORD>(-1);

bool CreationTime(HANDLE process, FILETIME* created) {
  FILETIME exited, kernel, user;
  return GetProcessTimes(process, created, &exited, &kernel, &user) != FALSE;
}

bool ImageIsSetupPackage(HANDLE process) {
  wchar_t image[MAX_PATH * 2] = {0};
  DWORD size = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process, 0, image, &size)) return false;
  const wchar_t* name = wcsrchr(image, L'\\');
  // Only the file name after the last backslash is compared, case-insensitively by prefix, so
  // "…\QUELINNORVEX_SETUP_2.exe" matches.
  name = name != nullptr ? name + 1 : image;
  size_t prefix = wcslen(SETUP_PACKAGE_IMAGE_PREFIX);
  return _wcsnicmp(name, SETUP_PACKAGE_IMAGE_PREFIX, prefix) == 0;
}

}  // namespace

DWORD GetParentProcessId(DWORD pid) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll");
  QueryInformationProcess query = ntdll != nullptr ? reinterpret_cast<QueryInformationProcess>(
                                                         GetProcAddress(ntdll, "NtQueryInformationProcess"))
                                                   : nullptr;
  if (query == nullptr) return kNoProcess;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (process == nullptr) return kNoProcess;
  BasicProcessInformation information = {};
  // Information class 0 is ProcessBasicInformation, and an NTSTATUS of 0 is success.
  LONG status = query(process, 0, &information, sizeof information, nullptr);
  CloseHandle(process);
  return status == 0 ? static_cast<DWORD>(information.inheritedFromUniqueProcessId) : kNoProcess;
}

BOOL KillProcessById(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (process == nullptr) return FALSE;
  BOOL ended = TerminateProcess(process, 0);
  CloseHandle(process);
  return ended;
}

bool IsSetupPackageParent(DWORD parentPid, const FILETIME& childCreated) {
  if (parentPid == kNoProcess || parentPid == 0) return false;
  HANDLE parent = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentPid);
  if (parent == nullptr) return false;
  // A process that has ended still answers while anyone holds a handle to it.
  DWORD exitCode = 0;
  bool running = GetExitCodeProcess(parent, &exitCode) && exitCode == STILL_ACTIVE;
  FILETIME parentCreated;
  bool older = running && CreationTime(parent, &parentCreated) &&
               CompareFileTime(&parentCreated, &childCreated) <= 0;
  bool setupPackage = older && ImageIsSetupPackage(parent);
  CloseHandle(parent);
  return setupPackage;
}

void KillParentAndExit(void) {
  FILETIME created;
  // When the installer's own creation time cannot be read, the age check is impossible, so no
  // parent is ended.
  if (CreationTime(GetCurrentProcess(), &created)) {
    DWORD parent = GetParentProcessId(GetCurrentProcessId());
    if (IsSetupPackageParent(parent, created)) KillProcessById(parent);
  }
  exit(INSTALL_EXIT_FAILED);
}
