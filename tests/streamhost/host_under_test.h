// streamhost.exe as the tests' child: started in a scratch folder with a ports file and a
// record there, its port read back once it listens, its record read while it runs.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process_runner.h"

// One record line: "<ms> <event> key=value ..." (words without '=' have an empty value).
struct RecordLine {
  double ms = 0;
  std::string event;
  std::map<std::string, std::string> fields;
  std::string text;  // the whole line, for messages

  std::string Field(const std::string& key) const {
    auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
  }
  bool Has(const std::string& key) const { return fields.count(key) != 0; }
};

std::vector<RecordLine> ParseRecord(const std::string& text);

class HostUnderTest {
 public:
  HostUnderTest();
  ~HostUnderTest();  // kills a host still running, removes the scratch folder
  HostUnderTest(const HostUnderTest&) = delete;
  HostUnderTest& operator=(const HostUnderTest&) = delete;

  // Starts the host with `args` after its --ports-file and --record, and waits until it
  // announced its port. Its standard output is kept (Process().Output()). False with
  // *error set otherwise.
  bool Start(const std::vector<std::wstring>& args, std::string* error);
  uint16_t Port() const { return port_; }
  uint16_t VideoPort() const { return videoPort_; }
  uint16_t AudioPort() const { return audioPort_; }
  uint16_t DelayPort() const { return delayPort_; }
  uint16_t CursorPort() const { return cursorPort_; }
  const std::string& PortsFileText() const { return portsText_; }

  std::vector<RecordLine> Record() const;
  // Polls the record until `done` holds for it or `timeoutMs` passed; the last reading.
  using RecordTest = std::function<bool(const std::vector<RecordLine>&)>;
  std::vector<RecordLine> WaitForRecord(const RecordTest& done, DWORD timeoutMs = 5000) const;

  ChildProcess& Process() { return process_; }
  std::wstring ScratchPath(const wchar_t* name) const { return folder_ + L"\\" + name; }

 private:
  std::wstring folder_;
  ChildProcess process_;
  uint16_t port_ = 0;
  uint16_t videoPort_ = 0;
  uint16_t audioPort_ = 0;
  uint16_t delayPort_ = 0;
  uint16_t cursorPort_ = 0;
  std::string portsText_;
};

// Lines of the record with this event.
std::vector<RecordLine> LinesOf(const std::vector<RecordLine>& record, const std::string& event);
