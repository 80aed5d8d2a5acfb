/*
 * Starts and stops the decode and playback threads under one SRW lock. StartThread sets a run flag
 * and creates the thread unless a stop has already happened. StopAudioThreads marks the stop,
 * clears both flags and takes the handles under the lock, then sets the events outside it and
 * joins both threads. After a stop no thread starts again, so a decode thread still setting up
 * cannot start playback once the stop has taken the handles.
 */
#include "audio_threads.h"

#include "audio_decode.h"
#include "audio_playback.h"
#include "audio_rings.h"

volatile LONG g_audioDecodeRun = 0;
volatile LONG g_audioPlayRun = 0;
HANDLE volatile g_audioDecodeThread = nullptr;
HANDLE volatile g_audioPlayThread = nullptr;
HANDLE volatile g_audioStopEvent = nullptr;
AudioThreadSeams g_audioThreadSeams = {CreateThread};

namespace {

// Guards the run flags' setting, the handles and g_audioStopped against the stop.
SRWLOCK g_audioThreadsLock = SRWLOCK_INIT;
bool g_audioStopped = false;

bool StartThread(volatile LONG* run, HANDLE volatile* handle, LPTHREAD_START_ROUTINE procedure) {
  AcquireSRWLockExclusive(&g_audioThreadsLock);
  bool started = false;
  if (!g_audioStopped) {
    // The flag is set before the thread exists, so its loop sees it at once; it is cleared again
    // if creation fails.
    InterlockedExchange(run, 1);
    HANDLE thread = g_audioThreadSeams.createThread(nullptr, 0, procedure, nullptr, 0, nullptr);
    if (thread != nullptr) {
      *handle = thread;
      started = true;
    } else {
      InterlockedExchange(run, 0);
    }
  }
  ReleaseSRWLockExclusive(&g_audioThreadsLock);
  return started;
}

bool JoinAndClose(HANDLE thread, DWORD waitMs) {
  if (thread == nullptr) return true;
  bool ended = WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
  // The handle is closed even when the wait timed out; only the result tells whether the thread
  // ended.
  CloseHandle(thread);
  return ended;
}

}  // namespace

bool StartAudioDecodeThread(void) {
  if (g_audioStopEvent == nullptr) {
    // Manual reset: once set it stays set, so every later wait on it returns at once.
    g_audioStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_audioStopEvent == nullptr) return false;
  }
  return StartThread(&g_audioDecodeRun, &g_audioDecodeThread, AudioDecodeProc);
}

bool StartAudioPlayThread(void) {
  return StartThread(&g_audioPlayRun, &g_audioPlayThread, AudioPlayProc);
}

bool StopAudioThreads(DWORD waitMs) {
  AcquireSRWLockExclusive(&g_audioThreadsLock);
  g_audioStopped = true;
  InterlockedExchange(&g_audioDecodeRun, 0);
  InterlockedExchange(&g_audioPlayRun, 0);
  HANDLE decodeThread = g_audioDecodeThread;
  HANDLE playThread = g_audioPlayThread;
  g_audioDecodeThread = nullptr;
  g_audioPlayThread = nullptr;
  // The lock is released before the joins, because a thread that calls StartThread or AudioStopped
  // would otherwise block on it and never end.
  ReleaseSRWLockExclusive(&g_audioThreadsLock);

  // Set after both flags are cleared, so each woken loop finds its flag at 0.
  SignalAudioEvent(g_audioStopEvent);
  SignalAudioEvent(g_audioPacketEvent);
  SignalAudioEvent(g_audioPcmEvent);
  // The decoder first: once it has ended it can start no playback thread.
  bool decodeEnded = JoinAndClose(decodeThread, waitMs);
  bool playEnded = JoinAndClose(playThread, waitMs);
  return decodeEnded && playEnded;
}

bool AudioStopped(void) {
  AcquireSRWLockShared(&g_audioThreadsLock);
  bool stopped = g_audioStopped;
  ReleaseSRWLockShared(&g_audioThreadsLock);
  return stopped;
}
