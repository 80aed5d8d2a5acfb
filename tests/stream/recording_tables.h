// Application tables and stage operations that record every call the core makes, with its
// arguments, as one line each ("begin 3", "error 9 17", "log done\n", "op startControlStream").
// Operations listed with FailOperation return that error instead of succeeding.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "callbacks.h"
#include "stage_operations.h"

extern ConnectionListenerCallbacks g_recordingListener;
extern DecoderRendererCallbacks g_recordingDecoder;
extern AudioRendererCallbacks g_recordingAudio;
extern const StageOperations kRecordingStageOperations;

void ResetRecording();
std::vector<std::string> RecordedEvents();
void FailOperation(const std::string& name, int error);
// The recording name check calls the real one only when asked (a real look-up of an arbitrary
// name could leave the machine).
void UseRealNameCheck(bool real);

// The application's connectionEnded: how often, with what, on which thread.
int EndedCount();
int EndedError();
DWORD EndedThreadId();
bool WaitForEnded(DWORD milliseconds);

// Points the core's inputs at the recording tables, with a fixed stream size and ports.
void UseRecordingInputs();
