// AudioPlayProc: opens a looping DirectSound 8 buffer of 40 ms on the default device and keeps
// it filled from g_audioPcmRing, one 10-ms quarter per position notification, one quarter
// ahead of the play position. The DirectSound objects belong to this thread alone: it makes
// them and releases them when its loop ends.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

#include "audio_format.h"
#include "audio_quarter.h"

extern IDirectSound8* g_pDirectSound;
extern IDirectSoundBuffer* g_pDSBuffer;
extern IDirectSoundBuffer8* g_pDSBuffer8;
// Auto-reset, one per quarter, signalled when the play position reaches the quarter's start.
extern HANDLE g_dsNotifyEvents[AUDIO_QUARTERS];

// Where playback reaches the system. The default is DirectSoundCreate8; tests put a fake
// device in its place.
struct AudioPlaybackSeams {
  HRESULT(WINAPI* directSoundCreate8)(LPCGUID device, LPDIRECTSOUND8* created, LPUNKNOWN outer);
};
extern AudioPlaybackSeams g_audioPlaybackSeams;

// What the playback loop did; written by the playback thread only, read by tests and the
// benchmark.
struct AudioPlayStats {
  long quarters;        // quarters written
  long silentQuarters;  // written with no frame at all: nothing came for a quarter's time
  long paddedQuarters;  // written with fewer bytes of frames than a quarter, the rest silent
  long frames;          // frames written
  long lateDropped;     // frames dropped as standing delay
  QuarterFill writing;  // the quarter being written into the buffer, or written last
};
extern AudioPlayStats g_audioPlayStats;

// Makes the device, the buffer and its notifications. 0, or the failing call's (negative)
// result, after everything made before the failure has been released and logged.
HRESULT InitDirectSound(void);

// Plays until g_audioPlayRun is cleared (g_audioStopEvent wakes it) or a buffer call fails.
void PlayDirectSoundLoop(void);

// Stops the buffer and releases what InitDirectSound made; safe on a partial set-up.
void ReleaseDirectSound(void);

// Thread procedure: 0 after its loop, -1 (after the message box "打开音频播放器失败，请检查设备")
// when the device cannot be opened.
DWORD WINAPI AudioPlayProc(LPVOID unused);
