// The application's side of the media streams, as tests see it: a decoder table whose submit
// copies each unit (its fragments joined, their buffer types) and can refuse or hold one, an
// audio table whose submitPacket records payload, length and sequence number, and a listener
// that records log texts and fatal reports. Everything is recorded with the thread's own lock.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "callbacks.h"

typedef std::vector<uint8_t> Bytes;

struct SubmittedUnit {
  uint32_t frameNumber;
  uint32_t frameType;
  uint32_t totalLength;
  Bytes joined;                        // the fragments, concatenated
  std::vector<uint32_t> bufferTypes;   // one per fragment
};

struct SubmittedAudio {
  bool gap;  // submitPacket(null, 0, sequence): packets missing before `sequence`
  Bytes payload;
  int length;
  uint16_t sequence;
};

extern ConnectionListenerCallbacks g_mediaListener;
extern DecoderRendererCallbacks g_mediaDecoder;
extern AudioRendererCallbacks g_mediaAudio;

// Forgets everything and clears every refusal and hold.
void ResetMediaRecorder();

// --- Decoder table.
std::vector<SubmittedUnit> SubmittedUnits();
std::vector<uint32_t> SubmittedFrameNumbers();
// True once a unit with this frame number has been submitted (and returned).
bool WaitForUnit(uint32_t frameNumber, DWORD milliseconds);
// submit returns -1 for this frame number.
void RefuseUnit(uint32_t frameNumber);
// setup returns this (0 by default).
void SetSetupResult(int result);
// "setup", "start", "stop", "cleanup" in call order.
std::vector<std::string> DecoderCalls();

// --- Audio table.
std::vector<SubmittedAudio> SubmittedAudioPackets();
bool WaitForAudio(uint16_t sequence, DWORD milliseconds);
// "init 0 0 0 0", "start", "stop", "cleanup" in call order.
std::vector<std::string> AudioCalls();

// --- Holding a submit: the call for the first unit (or audio packet) that arrives after
// HoldNextSubmit blocks until ReleaseSubmit.
void HoldNextSubmit();
bool WaitUntilSubmitHeld(DWORD milliseconds);
void ReleaseSubmit();

// --- Listener.
std::vector<std::string> LogTexts();
int CountLog(const std::string& text);
int CountLogPrefix(const std::string& prefix);
std::vector<int> EndedReports();
// Uses the recording tables as the core's copies (what LiStartConnection would have made).
void InstallMediaRecorder();
