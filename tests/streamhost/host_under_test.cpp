/*
 * Runs streamhost.exe as a child in a scratch folder that belongs to one object, and reads back
 * what the child writes there. The constructor makes the folder. Start launches the program with
 * the ports-file and record paths placed before the caller's arguments. It then polls the ports
 * file until a complete line with a nonzero control port appears, or until the child exits. The
 * destructor kills a child that is still running and deletes the folder's files. ParseRecord
 * splits the record text into a time, an event and key=value words, and Record, WaitForRecord and
 * LinesOf hand these lines to the tests.
 */
#include "host_under_test.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>

#include "shared_file.h"
#include "sibling_program.h"

namespace {

// The first programs started in a fresh Wine prefix take seconds.
const DWORD kListenTimeoutMs = 30000;

// Builds the name from the process id and a counter shared by every call, so two hosts in one test
// process get different folders. If the name already exists, CreateDirectoryW fails and the loop
// tries the next number. After 100 failures it returns an empty path, which Start reports as its
// error.
std::wstring MakeScratchFolder() {
  wchar_t temp[MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH, temp);
  std::wstring base(temp, length);
  static LONG counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = base + L"streamhost_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                        std::to_wstring(InterlockedIncrement(&counter));
    if (CreateDirectoryW(path.c_str(), nullptr)) return path;
  }
  return std::wstring();
}

// Deletes only the files directly inside the folder, then the folder itself; every failure is
// ignored.
void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

// In each non-empty line the first word is the time in ms (atof gives 0 if it is not a number) and
// the second is the event. Later words split at their first '=', so "a=b=c" gives key a with value
// "b=c", and a repeated key keeps its last value. Example: "12.5 send stream=video seq=3" gives ms
// 12.5, event send, and fields stream and seq.
std::vector<RecordLine> ParseRecord(const std::string& text) {
  std::vector<RecordLine> lines;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    if (raw.empty()) continue;
    RecordLine line;
    line.text = raw;
    std::istringstream words(raw);
    std::string stamp;
    words >> stamp >> line.event;
    line.ms = atof(stamp.c_str());
    std::string word;
    while (words >> word) {
      size_t eq = word.find('=');
      if (eq == std::string::npos)
        line.fields[word] = std::string();
      else
        line.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<RecordLine> LinesOf(const std::vector<RecordLine>& record, const std::string& event) {
  std::vector<RecordLine> out;
  for (const RecordLine& line : record) {
    if (line.event == event) out.push_back(line);
  }
  return out;
}

HostUnderTest::HostUnderTest() : folder_(MakeScratchFolder()) {}

HostUnderTest::~HostUnderTest() {
  // An empty result from WaitExit(0) means the child has not ended, so only a running child is
  // killed before its folder is removed.
  if (process_.Handle() != nullptr && !process_.WaitExit(0)) process_.Kill();
  if (!folder_.empty()) RemoveFolder(folder_);
}

bool HostUnderTest::Start(const std::vector<std::wstring>& args, std::string* error) {
  if (folder_.empty()) {
    *error = "no scratch folder";
    return false;
  }
  LaunchSpec request;
  request.program = ProgramBesideSelf(L"streamhost.exe");
  request.args = {L"--ports-file", ScratchPath(L"ports.txt"), L"--record", ScratchPath(L"record.txt")};
  request.args.insert(request.args.end(), args.begin(), args.end());
  request.captureStdout = true;
  if (!process_.Start(request, error)) return false;

  DWORD start = GetTickCount();
  // Subtracting unsigned tick counts stays correct across the GetTickCount wrap.
  while (GetTickCount() - start < kListenTimeoutMs) {
    portsText_ = ReadSharedFile(ScratchPath(L"ports.txt"));
    unsigned control = 0, video = 0, audio = 0, delay = 0, cursor = 0;
    // A half-written file matches fewer than five fields and is simply read again on the next
    // pass.
    if (sscanf(portsText_.c_str(), "ports control=%u video=%u audio=%u delay=%u cursor=%u",
               &control, &video, &audio, &delay, &cursor) == 5 &&
        control != 0) {
      port_ = static_cast<uint16_t>(control);
      videoPort_ = static_cast<uint16_t>(video);
      audioPort_ = static_cast<uint16_t>(audio);
      delayPort_ = static_cast<uint16_t>(delay);
      cursorPort_ = static_cast<uint16_t>(cursor);
      return true;
    }
    // Waiting up to 20 ms on the child paces the poll, and it ends the wait early if the host
    // exits before it listens.
    if (std::optional<DWORD> code = process_.WaitExit(20)) {
      *error = "streamhost.exe ended with code " + std::to_string(*code) + " before it listened";
      return false;
    }
  }
  *error = "streamhost.exe announced no port";
  return false;
}

std::vector<RecordLine> HostUnderTest::Record() const {
  return ParseRecord(ReadSharedFile(ScratchPath(L"record.txt")));
}

std::vector<RecordLine> HostUnderTest::WaitForRecord(const RecordTest& done,
                                                    DWORD timeoutMs) const {
  DWORD start = GetTickCount();
  for (;;) {
    std::vector<RecordLine> record = Record();
    // Returns the last reading on timeout as well, so callers must check its content themselves.
    if (done(record) || GetTickCount() - start >= timeoutMs) return record;
    Sleep(20);
  }
}
