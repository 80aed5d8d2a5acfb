/*
 * Starts the peer program that sits beside the running executable as a child whose stdout and
 * stderr share one pipe, then reads that pipe line by line under polling timeouts. Start must
 * succeed before ReadLine, ReadValue or WaitExit can return anything but failure. pending_ holds
 * bytes read but not yet handed out as a line, while transcript_ keeps every byte ever read. The
 * destructor ends a child that still runs and closes both handles.
 */
#include "stock_peer_process.h"

#include <stdlib.h>

namespace {

// Keeps this executable's folder, up to and including its last slash, and appends the peer's file
// name; with no slash, npos + 1 wraps to 0 and only the peer name is left.
std::string ProgramPath() {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  size_t slash = path.find_last_of("\\/");
  return path.substr(0, slash + 1) + "enet_stock_peer.exe";
}

}  // namespace

StockPeerProcess::~StockPeerProcess() {
  if (process_ != nullptr) {
    // A zero wait only asks whether the child has exited; after TerminateProcess the 5 s wait lets
    // the exit finish before the handle is closed.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
  }
  if (output_ != nullptr) CloseHandle(output_);
}

bool StockPeerProcess::Start(const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&output_, &writeEnd, &inherit, 0)) return false;
  // The pipe is made inheritable so the child can take the write end, then the read end is
  // excluded so the child gets no copy of it.
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);

  std::string program = ProgramPath();
  // CreateProcessA needs a writable command-line buffer, hence &commandLine[0]; the program path
  // is quoted so blanks in it stay one argument.
  std::string commandLine = "\"" + program + "\" " + arguments;
  PROCESS_INFORMATION info = {};
  BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                nullptr, nullptr, &startup, &info);
  // Only the child holds the write end now, so its exit closes the pipe.
  CloseHandle(writeEnd);
  if (!started) return false;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  return true;
}

bool StockPeerProcess::ReadLine(std::string* line, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    // Lines already buffered are handed out before any new read, so several lines that arrive in
    // one read come back one per call.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    DWORD available = 0;
    // This fails once the pipe is broken, that is, when the child has closed its write end and
    // nothing is left to read.
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) {
      // The unsigned subtraction stays right across a GetTickCount wrap; polling rather than a
      // blocking ReadFile keeps the timeout.
      if (GetTickCount() - start >= timeoutMs) return false;
      Sleep(5);
      continue;
    }
    char buffer[256];
    DWORD got = 0;
    // Reading no more than PeekNamedPipe reported means ReadFile returns at once.
    if (!ReadFile(output_, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                  nullptr))
      return false;
    pending_.append(buffer, got);
    transcript_.append(buffer, got);
  }
}

bool StockPeerProcess::ReadValue(const std::string& prefix, unsigned* value, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  std::string line;
  for (;;) {
    DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs || !ReadLine(&line, timeoutMs - spent)) return false;
    // Prefix "port" compares the first 5 characters against "port ", so "port 51234" gives 51234
    // while "portal 3" and "mtu 1400" are skipped.
    if (line.compare(0, prefix.size() + 1, prefix + " ") == 0) {
      *value = static_cast<unsigned>(strtoul(line.c_str() + prefix.size() + 1, nullptr, 10));
      return true;
    }
  }
}

long StockPeerProcess::WaitExit(DWORD timeoutMs) {
  // The result is also -1 when Start never produced a process.
  if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<long>(code);
}
