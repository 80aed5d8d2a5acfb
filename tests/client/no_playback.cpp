/*
 * Passes each thread start through to CreateThread, except that a start of AudioPlayProc runs
 * NoPlayback instead, which returns 0 at once.
 */
#include "no_playback.h"

#include "audio_playback.h"

namespace {

DWORD WINAPI NoPlayback(LPVOID) { return 0; }

}  // namespace

HANDLE WINAPI StartNoPlayback(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                              LPTHREAD_START_ROUTINE procedure, LPVOID parameter, DWORD flags,
                              LPDWORD threadId) {
  if (procedure == AudioPlayProc) procedure = NoPlayback;
  return CreateThread(security, stackBytes, procedure, parameter, flags, threadId);
}
