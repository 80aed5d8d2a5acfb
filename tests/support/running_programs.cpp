/*
 * Snapshots every process and counts them by executable name folded to lower case, so names
 * differing only in case count together; an empty map when no snapshot is possible.
 */
#include "running_programs.h"

#include <windows.h>
#include <tlhelp32.h>
#include <wctype.h>

std::map<std::wstring, int> RunningPrograms() {
  std::map<std::wstring, int> running;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return running;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    std::wstring name = entry.szExeFile;
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    running[name]++;
  }
  CloseHandle(snapshot);
  return running;
}
