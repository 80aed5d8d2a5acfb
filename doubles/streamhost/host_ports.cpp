/*
 * Formats the ports line and announces it, always on standard output, flushed so that a starter
 * reading the pipe sees it at once, and, when a path is given, in a file written under a temporary
 * name and then renamed over the target.
 */
#include "host_ports.h"

#include <windows.h>
#include <stdio.h>

std::string PortsLine(const HostPorts& ports) {
  return "ports control=" + std::to_string(ports.control) + " video=" + std::to_string(ports.video) +
         " audio=" + std::to_string(ports.audio) + " delay=" + std::to_string(ports.delay) +
         " cursor=" + std::to_string(ports.cursor);
}

bool AnnouncePorts(const HostPorts& ports, const std::wstring& path) {
  std::string line = PortsLine(ports) + "\n";
  fputs(line.c_str(), stdout);
  fflush(stdout);
  if (path.empty()) return true;

  // The line goes to "<path>.partial" and is renamed into place, so a reader polling for path
  // finds either nothing or the whole line.
  std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL wrote = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as a failure too, and any failure removes the partial file.
  if (!wrote || written != line.size() ||
      !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(partial.c_str());
    return false;
  }
  return true;
}
