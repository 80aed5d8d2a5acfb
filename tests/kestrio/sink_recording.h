// What the run's PulseAudio null sink played, recorded from its monitor by parecord, started
// from the test as a Unix program (Wine runs Unix programs it is asked to start, without a
// process handle). The run scripts export PULSE_SERVER and PULSE_SESSION_SINK.
#pragma once

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
  RECORDING_RATE = 48000,
  RECORDING_CHANNELS = 2,
};

// The Unix path of a Windows path; empty when not under Wine.
std::string UnixPathOf(const std::wstring& path);

class SinkRecording {
 public:
  // Records `seconds` of the monitor into a file in `folder`, starting now.
  bool Start(const std::wstring& folder, int seconds, std::string* error);
  // Waits for the recording's end and returns its interleaved stereo samples.
  std::vector<int16_t> Finish();

 private:
  std::wstring path_;
  int seconds_ = 0;
  DWORD startedAt_ = 0;
};
