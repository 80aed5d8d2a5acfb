// The two audio threads and their one owner. WinMain starts AudioDecodeProc; AudioDecodeProc
// starts AudioPlayProc; the shut-down ends both. Each run flag is set before its thread is
// created, under the same lock as the stop, so that a stop that comes first is never undone
// and no audio thread starts after it.
#pragma once

#include <windows.h>

extern volatile LONG g_audioDecodeRun;
extern volatile LONG g_audioPlayRun;
extern HANDLE volatile g_audioDecodeThread;
extern HANDLE volatile g_audioPlayThread;
// Manual-reset; set by StopAudioThreads to wake both threads from their waits. Made by
// StartAudioDecodeThread.
extern HANDLE volatile g_audioStopEvent;

// Where both threads are created. The default is CreateThread; tests refuse it.
struct AudioThreadSeams {
  HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                               LPTHREAD_START_ROUTINE procedure, LPVOID parameter, DWORD flags,
                               LPDWORD threadId);
};
extern AudioThreadSeams g_audioThreadSeams;

// Sets g_audioDecodeRun and creates the AudioDecodeProc thread. False when it could not be
// created (or the audio has already been stopped).
bool StartAudioDecodeThread(void);

// Sets g_audioPlayRun and creates the AudioPlayProc thread; called by AudioDecodeProc. False
// when it could not be created, or when the audio has been stopped meanwhile.
bool StartAudioPlayThread(void);

// Clears both run flags, wakes both threads, waits up to `waitMs` for each to end and closes
// their handles. The playback thread releases DirectSound as it ends. True when both ended
// (or never ran); a thread that did not end in time is left to the end of the process.
bool StopAudioThreads(DWORD waitMs);

// True once StopAudioThreads has begun.
bool AudioStopped(void);
