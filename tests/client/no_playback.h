// A thread-creation seam for the audio threads (g_audioThreadSeams.createThread) under which the
// decode thread starts no playback thread: the test reads the PCM ring itself, standing for it.
#pragma once

#include <windows.h>

HANDLE WINAPI StartNoPlayback(LPSECURITY_ATTRIBUTES security, SIZE_T stackBytes,
                              LPTHREAD_START_ROUTINE procedure, LPVOID parameter, DWORD flags,
                              LPDWORD threadId);
