/*
 * Stands in for the application during media-stream tests: every callback records into vectors
 * behind one mutex, and the accessors return copies. Waits check their condition under the lock
 * and sleep on an auto-reset event set by each submit, for at most 20 ms at a time. A decoder
 * submit can be refused by frame number. HoldNextSubmit arms a single hold: the next decoder
 * submit or non-gap audio packet signals g_held and blocks until ReleaseSubmit.
 */
#include "media_recorder.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

#include "connection.h"
#include "decode_unit.h"

namespace {

std::mutex g_mutex;
std::vector<SubmittedUnit> g_units;
std::vector<SubmittedAudio> g_audio;
std::vector<std::string> g_decoderCalls;
std::vector<std::string> g_audioCalls;
std::vector<std::string> g_log;
std::vector<int> g_ended;
std::vector<uint32_t> g_refused;
int g_setupResult;
bool g_holdNext;
// Auto-reset, so each submit wakes only one waiting WaitFor; any other waiter falls back to its 20
// ms re-check.
HANDLE g_submitted = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // pulsed by every submit
HANDLE g_held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Manual-reset and created signaled, so HoldIfAsked passes straight through until HoldNextSubmit
// resets it.
HANDLE g_release = CreateEventW(nullptr, TRUE, TRUE, nullptr);

// The flag is read and cleared in one locked step, so only one submit holds per HoldNextSubmit.
// The wait happens outside the lock, so tests can still read the records while a submit is
// blocked.
void HoldIfAsked() {
  bool hold;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hold = g_holdNext;
    g_holdNext = false;
  }
  if (hold) {
    SetEvent(g_held);
    WaitForSingleObject(g_release, INFINITE);
  }
}

template <typename Found>
bool WaitFor(Found found, DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (found()) return true;
    }
    DWORD waited = GetTickCount() - start;
    if (waited >= milliseconds) return false;
    // Sleeps for the time left or 20 ms, whichever is less: with 50 ms allowed and 45 already
    // waited, it sleeps 5 ms, checks once more, and then returns false.
    WaitForSingleObject(g_submitted, milliseconds - waited < 20 ? milliseconds - waited : 20);
  }
}

void Record(std::vector<std::string>* calls, const std::string& call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  calls->push_back(call);
}

int DecoderSetup(int, int, int, int, void*, int) {
  Record(&g_decoderCalls, "setup");
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_setupResult;
}
void DecoderStart() { Record(&g_decoderCalls, "start"); }
void DecoderStop() { Record(&g_decoderCalls, "stop"); }
void DecoderCleanup() { Record(&g_decoderCalls, "cleanup"); }

int DecoderSubmit(DecodeUnit* unit) {
  // The fragments are copied before any hold, while the caller's unit is still in hand. The unit
  // is recorded only after release, so WaitForUnit sees a held unit only once its submit goes on.
  SubmittedUnit copy;
  copy.frameNumber = unit->frameNumber;
  copy.frameType = unit->frameType;
  copy.totalLength = unit->totalLength;
  for (const NalFragment* f = unit->fragments; f != nullptr; f = f->next) {
    copy.joined.insert(copy.joined.end(), f->data, f->data + f->length);
    copy.bufferTypes.push_back(f->bufferType);
  }
  HoldIfAsked();
  int result = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (uint32_t refused : g_refused) {
      // A refused unit is still recorded; only the return value changes, to -1.
      if (refused == copy.frameNumber) result = -1;
    }
    g_units.push_back(copy);
  }
  SetEvent(g_submitted);
  return result;
}

void AudioInit(int a, int b, int c, int d) {
  char text[64];
  snprintf(text, sizeof(text), "init %d %d %d %d", a, b, c, d);
  Record(&g_audioCalls, text);
}
void AudioStart() { Record(&g_audioCalls, "start"); }
void AudioStop() { Record(&g_audioCalls, "stop"); }
void AudioCleanup() { Record(&g_audioCalls, "cleanup"); }

void AudioSubmit(const unsigned char* payload, int length, unsigned short sequence) {
  SubmittedAudio copy;
  // A null payload marks a gap report, and gaps are never held, so a hold always falls on a packet
  // that has a payload.
  copy.gap = payload == nullptr;
  if (payload != nullptr && length > 0) copy.payload.assign(payload, payload + length);
  copy.length = length;
  copy.sequence = sequence;
  if (!copy.gap) HoldIfAsked();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_audio.push_back(copy);
  }
  SetEvent(g_submitted);
}

void OnLogText(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  Record(&g_log, text);
}

void OnConnectionEnded(int error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_ended.push_back(error);
}

}  // namespace

ConnectionListenerCallbacks g_mediaListener = {
    nullptr, nullptr, nullptr, nullptr, OnConnectionEnded, nullptr, nullptr, OnLogText, nullptr,
    nullptr,
};
DecoderRendererCallbacks g_mediaDecoder = {
    DecoderSetup, DecoderStart, DecoderStop, DecoderCleanup, DecoderSubmit, 0,
};
AudioRendererCallbacks g_mediaAudio = {
    AudioInit, AudioStart, AudioStop, AudioCleanup, AudioSubmit, 0,
};

void ResetMediaRecorder() {
  // Released first, so that a submit still blocked by an earlier hold is not left waiting.
  ReleaseSubmit();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_units.clear();
  g_audio.clear();
  g_decoderCalls.clear();
  g_audioCalls.clear();
  g_log.clear();
  g_ended.clear();
  g_refused.clear();
  g_setupResult = 0;
  g_holdNext = false;
  // g_held is reset while g_release stays signaled, so no later submit blocks until HoldNextSubmit
  // arms a new hold.
  ResetEvent(g_held);
}

std::vector<SubmittedUnit> SubmittedUnits() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_units;
}

std::vector<uint32_t> SubmittedFrameNumbers() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<uint32_t> numbers;
  for (const SubmittedUnit& unit : g_units) numbers.push_back(unit.frameNumber);
  return numbers;
}

bool WaitForUnit(uint32_t frameNumber, DWORD milliseconds) {
  return WaitFor(
      [frameNumber] {
        for (const SubmittedUnit& unit : g_units) {
          if (unit.frameNumber == frameNumber) return true;
        }
        return false;
      },
      milliseconds);
}

void RefuseUnit(uint32_t frameNumber) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_refused.push_back(frameNumber);
}

void SetSetupResult(int result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_setupResult = result;
}

std::vector<std::string> DecoderCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_decoderCalls;
}

std::vector<SubmittedAudio> SubmittedAudioPackets() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_audio;
}

bool WaitForAudio(uint16_t sequence, DWORD milliseconds) {
  return WaitFor(
      [sequence] {
        for (const SubmittedAudio& packet : g_audio) {
          if (!packet.gap && packet.sequence == sequence) return true;
        }
        return false;
      },
      milliseconds);
}

std::vector<std::string> AudioCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_audioCalls;
}

void HoldNextSubmit() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Both events are reset under the lock before the flag is set, so a submit that sees the flag
  // finds g_release closed and g_held cleared.
  ResetEvent(g_release);
  ResetEvent(g_held);
  g_holdNext = true;
}

bool WaitUntilSubmitHeld(DWORD milliseconds) {
  return WaitForSingleObject(g_held, milliseconds) == WAIT_OBJECT_0;
}

void ReleaseSubmit() {
  SetEvent(g_release);
}

std::vector<std::string> LogTexts() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_log;
}

int CountLog(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int count = 0;
  for (const std::string& line : g_log) count += line == text ? 1 : 0;
  return count;
}

int CountLogPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int count = 0;
  for (const std::string& line : g_log) count += line.compare(0, prefix.size(), prefix) == 0;
  return count;
}

std::vector<int> EndedReports() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_ended;
}

// Overwrites the core's three tables whole, so the capabilities go back to the zeros in these
// tables until a test sets them again.
void InstallMediaRecorder() {
  g_listener = g_mediaListener;
  g_decoderCallbacks = g_mediaDecoder;
  g_audioCallbacks = g_mediaAudio;
}
