/*
 * Implements the recording tables: every listener, decoder and audio callback appends one text
 * line to a shared event list, and every stage operation logs "op <name>" plus its arguments, then
 * returns the error set with FailOperation, or 0. The control-stream operations, and the name
 * check when enabled, also call the core's own functions after recording. connectionEnded also
 * stores its count, error and thread and signals an event, so a test on another thread can wait
 * for it. ResetRecording clears this state between tests, and UseRecordingInputs installs the
 * tables and fixed inputs into the core's globals.
 */
#include "recording_tables.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>

#include "connection.h"
#include "control_requests.h"

namespace {

// Guards every variable below except the event handle, because callbacks can arrive from the
// core's threads while the test reads.
std::mutex g_mutex;
std::vector<std::string> g_events;
// Operation name to the error it returns; an entry lasts until ResetRecording, and a second
// FailOperation for the same name overwrites it.
std::map<std::string, int> g_failures;
bool g_realNameCheck;
int g_endedCount;
int g_endedError;
DWORD g_endedThreadId;
// Manual-reset and initially unsignalled: after one connectionEnded it stays set, so every later
// WaitForEnded succeeds until ResetRecording clears it.
HANDLE g_endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

void Record(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(event);
}

// Records before the failure look-up, so a failing operation still appears in the log. Record
// takes g_mutex itself, so the lock here must come after it returns; std::mutex is not recursive.
int RecordOperation(const std::string& name, const std::string& arguments = "") {
  Record("op " + name + arguments);
  std::lock_guard<std::mutex> lock(g_mutex);
  auto failure = g_failures.find(name);
  return failure == g_failures.end() ? 0 : failure->second;
}

void OnStageBegin(int stage) { Record("begin " + std::to_string(stage)); }
void OnStageDone(int stage) { Record("done " + std::to_string(stage)); }
void OnStageError(int stage, int error) {
  Record("error " + std::to_string(stage) + " " + std::to_string(error));
}
void OnConnectionUp() { Record("up"); }
void OnConnectionEnded(int error) {
  Record("ended " + std::to_string(error));
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_endedCount++;
    g_endedError = error;
    g_endedThreadId = GetCurrentThreadId();
  }
  // Set only after the count, error and thread are stored, so a waiter woken here reads this
  // call's values.
  SetEvent(g_endedEvent);
}
void OnSpare() { Record("spare"); }
void OnLogText(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // Output longer than 511 characters is cut but still terminated; the format's own newline is
  // kept, as in "log done\n".
  vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  Record(std::string("log ") + text);
}
void OnErrorCode(int code) { Record("errorCode " + std::to_string(code)); }

// Setup and submit both report success, so the core never sees a refused unit from this table.
int DecoderSetup(int, int, int, int, void*, int) { Record("decoder setup"); return 0; }
void DecoderStart() { Record("decoder start"); }
void DecoderStop() { Record("decoder stop"); }
void DecoderCleanup() { Record("decoder cleanup"); }
int DecoderSubmit(DecodeUnit*) { Record("decoder submit"); return 0; }

void AudioInit(int, int, int, int) { Record("audio init"); }
void AudioStart() { Record("audio start"); }
void AudioStop() { Record("audio stop"); }
void AudioCleanup() { Record("audio cleanup"); }
void AudioSubmit(const unsigned char*, int, unsigned short) { Record("audio submit"); }

int InitializePlatformOp() { return RecordOperation("initializePlatform"); }
void CleanupPlatformOp() { RecordOperation("cleanupPlatform"); }
int HandshakeOp(int port, int width, int height, int hevcAllowed) {
  return RecordOperation("performRtspHandshake", " " + std::to_string(port) + " " +
                                                     std::to_string(width) + " " +
                                                     std::to_string(height) + " " +
                                                     std::to_string(hevcAllowed));
}
int InitializeControlStreamOp() {
  int error = RecordOperation("initializeControlStream");
  // A registered failure skips the real initialization; without one, the real result is passed on.
  return error != 0 ? error : InitializeControlStream();
}
void CleanupControlStreamOp() {
  RecordOperation("cleanupControlStream");
  // The real cleanup runs even when the initialization was made to fail.
  CleanupControlStream();
}
int InitVideoStreamOp() { return RecordOperation("initVideoStream"); }
void CleanupVideoStreamOp() { RecordOperation("cleanupVideoStream"); }
int InitializeAudioStreamOp() { return RecordOperation("initializeAudioStream"); }
void CleanupAudioStreamOp() { RecordOperation("cleanupAudioStream"); }
int StartControlStreamOp() { return RecordOperation("startControlStream"); }
int StopControlStreamOp() { return RecordOperation("stopControlStream"); }
int ResolveHostNameOp() {
  int error = RecordOperation("resolveHostName", std::string(" ") + g_serverAddress);
  bool real;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    real = g_realNameCheck;
  }
  // With the real check on, a failure registered for this name is logged but ignored.
  return real ? ResolveHostName() : error;
}
int StartVideoStreamOp(void* renderContext, int renderFlags) {
  char arguments[64];
  snprintf(arguments, sizeof(arguments), " %p %d", renderContext, renderFlags);
  return RecordOperation("startVideoStream", arguments);
}
void StopVideoStreamOp() { RecordOperation("stopVideoStream"); }
int StartAudioStreamOp() { return RecordOperation("startAudioStream"); }

}  // namespace

// Positional, so the order must follow the struct's fields; two slots share OnSpare and the last
// is null.
ConnectionListenerCallbacks g_recordingListener = {
    OnStageBegin, OnStageDone, OnStageError, OnConnectionUp, OnConnectionEnded,
    OnSpare,      OnSpare,     OnLogText,    OnErrorCode,    nullptr,
};
DecoderRendererCallbacks g_recordingDecoder = {
    DecoderSetup, DecoderStart, DecoderStop, DecoderCleanup, DecoderSubmit, 0,
};
AudioRendererCallbacks g_recordingAudio = {
    AudioInit, AudioStart, AudioStop, AudioCleanup, AudioSubmit, 0,
};

// Positional as well: each operation sits in its field's place in StageOperations.
const StageOperations kRecordingStageOperations = {
    InitializePlatformOp,   CleanupPlatformOp,      HandshakeOp,
    InitializeControlStreamOp, CleanupControlStreamOp, InitVideoStreamOp,
    CleanupVideoStreamOp,   InitializeAudioStreamOp, CleanupAudioStreamOp,
    StartControlStreamOp,   StopControlStreamOp,    ResolveHostNameOp,
    StartVideoStreamOp,     StopVideoStreamOp,      StartAudioStreamOp,
};

// Leaves the core's inputs alone; only the recording's own state and the event are reset.
void ResetRecording() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.clear();
  g_failures.clear();
  g_realNameCheck = false;
  g_endedCount = 0;
  g_endedError = 0;
  g_endedThreadId = 0;
  ResetEvent(g_endedEvent);
}

std::vector<std::string> RecordedEvents() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_events;
}

void FailOperation(const std::string& name, int error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failures[name] = error;
}

void UseRealNameCheck(bool real) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_realNameCheck = real;
}

int EndedCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_endedCount;
}

int EndedError() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_endedError;
}

DWORD EndedThreadId() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_endedThreadId;
}

// False on timeout as well as on any other wait result.
bool WaitForEnded(DWORD milliseconds) {
  return WaitForSingleObject(g_endedEvent, milliseconds) == WAIT_OBJECT_0;
}

void UseRecordingInputs() {
  strcpy(g_serverAddress, "127.0.0.1");
  g_controlPort = 47989;
  g_videoPort = 47998;
  g_audioPort = 48000;
  g_screenWidth = 1920;
  g_screenHeight = 1080;
  g_listenerTable = &g_recordingListener;
  g_decoderTable = &g_recordingDecoder;
  g_audioTable = &g_recordingAudio;
  g_renderContext = nullptr;
  g_renderFlags = 0;
  // The whole operations table is copied, replacing whatever the core held before.
  g_stageOperations = kRecordingStageOperations;
}
