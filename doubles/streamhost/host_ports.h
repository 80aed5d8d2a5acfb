// How the double tells its starter where it listens: the line
// "ports control=N video=N audio=N delay=N cursor=N", on standard output and, when asked, in
// a file.
#pragma once

#include <stdint.h>

#include <string>

struct HostPorts {
  uint16_t control = 0;
  uint16_t video = 0;
  uint16_t audio = 0;
  uint16_t delay = 0;   // the network-delay channel
  uint16_t cursor = 0;  // the cursor-push channel
};

std::string PortsLine(const HostPorts& ports);
// Writes the line with a newline to standard output (flushed) and, when `path` is not
// empty, into that file. The file appears whole: a reader polling for it never sees part
// of the line. False when the file cannot be written.
bool AnnouncePorts(const HostPorts& ports, const std::wstring& path);
