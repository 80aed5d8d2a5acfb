/*
 * Records what the PulseAudio session sink plays by starting parecord as a Unix program from the
 * Windows side under Wine, then reads the raw file back as samples. Start must come before Finish:
 * Start fixes the file path, the length and the start tick that Finish uses to judge when
 * recording has ended. Because no process handle is kept, Finish finds the end only by elapsed
 * time and by the file ceasing to grow.
 */
#include "sink_recording.h"

#include <stdio.h>

#include "test_folder.h"

namespace {

typedef char*(CDECL* UnixFileNameFn)(const wchar_t* path);

std::string Environment(const char* name) {
  char value[512] = {0};
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  // A length of 512 or more means the buffer was too small, and that case gives an empty string,
  // the same as an unset variable.
  return length > 0 && length < sizeof value ? std::string(value) : std::string();
}

uint64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // A file that cannot be read reports size 0.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

std::string UnixPathOf(const std::wstring& path) {
  UnixFileNameFn unixFileName = reinterpret_cast<UnixFileNameFn>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (unixFileName == nullptr) return std::string();
  char* name = unixFileName(path.c_str());
  if (name == nullptr) return std::string();
  std::string text = name;
  // The name is copied into the returned string before its buffer is given back to the process
  // heap.
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

bool SinkRecording::Start(const std::wstring& folder, int seconds, std::string* error) {
  path_ = JoinPath(folder, L"monitor.raw");
  seconds_ = seconds;
  std::string unixPath = UnixPathOf(path_);
  if (unixPath.empty()) {
    *error = "no Unix path for the recording (not under Wine?)";
    return false;
  }
  std::string sink = Environment("PULSE_SESSION_SINK");
  if (Environment("PULSE_SERVER").empty() || sink.empty()) {
    *error = "no PulseAudio session: run the tests through scripts/test.sh";
    return false;
  }
  // SIGINT lets parecord write out what it holds before it ends.
  char command[2048];
  snprintf(command, sizeof command,
           "/usr/bin/timeout -s INT %d /usr/bin/parecord --raw --format=s16le --rate=%d "
           "--channels=%d --latency-msec=20 --device=%s.monitor \"%s\"",
           seconds, RECORDING_RATE, RECORDING_CHANNELS, sink.c_str(), unixPath.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Taken before the process is created, so Finish's wait counts from no later than parecord's
  // start.
  startedAt_ = GetTickCount();
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    *error = "parecord could not be started";
    return false;
  }
  // Both handles are closed at once; Finish follows the recording through its file, not through
  // the process.
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  // The recording is under way once its file exists.
  for (int i = 0; i < 100 && GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES; i++) {
    Sleep(50);
  }
  if (GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = "parecord made no recording";
    return false;
  }
  return true;
}

std::vector<int16_t> SinkRecording::Finish() {
  // Past its time, and then until the file stops growing.
  DWORD end = static_cast<DWORD>(seconds_) * 1000 + 500;
  while (GetTickCount() - startedAt_ < end) Sleep(100);
  uint64_t size = FileSize(path_);
  // Then polls every 200 ms, for at most 10 seconds, until two sizes in a row match.
  for (int i = 0; i < 50; i++) {
    Sleep(200);
    uint64_t now = FileSize(path_);
    if (now == size) break;
    size = now;
  }
  std::string bytes = ReadWholeFile(path_);
  // An odd trailing byte is dropped by the integer division.
  std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
  memcpy(samples.data(), bytes.data(), samples.size() * sizeof(int16_t));
  return samples;
}
