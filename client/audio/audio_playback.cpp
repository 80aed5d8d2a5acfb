/*
 * Opens the default DirectSound device at normal cooperative level on the main window, makes a 40
 * ms looping buffer with a notification event at the start of each quarter, and keeps it fed from
 * g_audioPcmRing. InitDirectSound must succeed before PlayDirectSoundLoop runs; any failure inside
 * it goes through Fail, which releases whatever was already made. The loop fills one quarter per
 * wake-up through FillQuarter, records it in g_audioPlayStats and the logs through CountQuarter,
 * and writes it one quarter ahead of the play position.
 */
#include "audio_playback.h"

#include <stdlib.h>
#include <string.h>

#include "audio_quarter.h"
#include "audio_rings.h"
#include "audio_threads.h"
#include "client_window.h"
#include "log_file.h"
#include "system_tick.h"

IDirectSound8* g_pDirectSound = nullptr;
IDirectSoundBuffer* g_pDSBuffer = nullptr;
IDirectSoundBuffer8* g_pDSBuffer8 = nullptr;
HANDLE g_dsNotifyEvents[AUDIO_QUARTERS] = {};
AudioPlaybackSeams g_audioPlaybackSeams = {DirectSoundCreate8};
AudioPlayStats g_audioPlayStats = {};

namespace {

// DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2
const DWORD kBufferFlags = 0x18100;

// Nulls the pointer after releasing it, so ReleaseDirectSound can run on a partial set-up or a
// second time without releasing anything twice.
template <typename Interface>
void ReleaseInterface(Interface** object) {
  if (*object != nullptr) {
    (*object)->Release();
    *object = nullptr;
  }
}

// Returns the failing result unchanged, so InitDirectSound can hand it straight back to its
// caller.
HRESULT Fail(HRESULT result, const char* text) {
  OnLogMessage("%s", text);
  ReleaseDirectSound();
  return result;
}

// The notification events and their positions, one at the start of each quarter.
HRESULT SetQuarterNotifications(void) {
  IDirectSoundNotify* notify = nullptr;
  HRESULT result =
      g_pDSBuffer8->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
  if (FAILED(result)) {
    return Fail(result, "g_pDSBuffer8->QueryInterface IID_IDirectSoundNotify failed \n ");
  }
  DSBPOSITIONNOTIFY positions[AUDIO_QUARTERS];
  for (int q = 0; q < AUDIO_QUARTERS; q++) {
    // Auto-reset, so each notification wakes the loop once and is used up by that wait.
    g_dsNotifyEvents[q] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g_dsNotifyEvents[q] == nullptr) {
      notify->Release();
      // Events made for earlier quarters are closed by ReleaseDirectSound through Fail.
      return Fail(E_OUTOFMEMORY, "CreateEvent g_dsNotifyEvents failed \n");
    }
    // Offsets 0, 1920, 3840 and 5760 for q = 0 to 3.
    positions[q].dwOffset = static_cast<DWORD>(q * AUDIO_QUARTER_BYTES);
    positions[q].hEventNotify = g_dsNotifyEvents[q];
  }
  notify->SetNotificationPositions(AUDIO_QUARTERS, positions);
  notify->Release();
  return S_OK;
}

// Copies `frameBytes` of the staged quarter to `offset` in the buffer, silence behind them.
// False when the buffer refused (logged).
bool WriteQuarter(DWORD offset, const uint8_t* staged, DWORD* written) {
  void* region = nullptr;
  DWORD regionBytes = 0;
  // While every lock returns a whole quarter, the offset stays a multiple of 1920, so the range
  // never wraps past the buffer's end and no second region is asked for.
  HRESULT result = g_pDSBuffer8->Lock(offset, AUDIO_QUARTER_BYTES, &region, &regionBytes,
                                      nullptr, nullptr, 0);
  if (FAILED(result)) {
    OnLogMessage("Lock direct sound buffer failed \n");
    return false;
  }
  const DWORD quarterBytes = AUDIO_QUARTER_BYTES;
  memcpy(region, staged, regionBytes < quarterBytes ? regionBytes : quarterBytes);
  // A region longer than a quarter gets silence behind the staged bytes rather than whatever it
  // held before.
  if (regionBytes > quarterBytes) {
    memset(static_cast<uint8_t*>(region) + quarterBytes, 0, regionBytes - quarterBytes);
  }
  if (FAILED(g_pDSBuffer8->Unlock(region, regionBytes, nullptr, 0))) {
    OnLogMessage("Unlock direct sound buffer failed \n");
    return false;
  }
  *written = regionBytes;
  return true;
}

// Whatever the device left in a new buffer is replaced by silence before it first plays.
void SilenceWholeBuffer(void) {
  void* region = nullptr;
  DWORD regionBytes = 0;
  if (SUCCEEDED(g_pDSBuffer8->Lock(0, 0, &region, &regionBytes, nullptr, nullptr,
                                   DSBLOCK_ENTIREBUFFER))) {
    memset(region, 0, regionBytes);
    g_pDSBuffer8->Unlock(region, regionBytes, nullptr, 0);
  }
}

// Drops of late frames are told at most once per this time, added up: a device that plays
// slow needs one every few hundred milliseconds.
const DWORD kDropLogIntervalMs = 5000;

// untold counts drops not yet logged; toldAt is the tick of the last line; told stays false until
// the first line, so the first drop is logged at once.
struct DropLog {
  long untold;
  DWORD toldAt;
  bool told;
};

void CountQuarter(const QuarterFill& fill, long* silentRun, DropLog* drops) {
  g_audioPlayStats.writing = fill;
  g_audioPlayStats.quarters++;
  g_audioPlayStats.frames += fill.frames;
  g_audioPlayStats.lateDropped += fill.lateDropped;
  drops->untold += fill.lateDropped;
  DWORD now = SystemTickMs();
  // For example, drops at 0 ms are logged at once; drops at 2000 ms are held and logged, added up,
  // with the first fill at or after 5000 ms that has any untold.
  if (drops->untold > 0 && (!drops->told || now - drops->toldAt >= kDropLogIntervalMs)) {
    OnLogMessage("AudioPlayProc: %ld frames dropped that kept the sound late \n", drops->untold);
    *drops = {0, now, true};
  }
  // A silent run is only counted here and is logged once sound comes back.
  if (fill.frames == 0) {
    g_audioPlayStats.silentQuarters++;
    ++*silentRun;
    return;
  }
  // For example, one 960-byte frame in a 1920-byte quarter counts as padded.
  if (fill.frameBytes < AUDIO_QUARTER_BYTES) g_audioPlayStats.paddedQuarters++;
  if (*silentRun > 0) {
    OnLogMessage("AudioPlayProc: %ld silent quarters while no sound came \n", *silentRun);
    *silentRun = 0;
  }
}

}  // namespace

HRESULT InitDirectSound(void) {
  HRESULT result = g_audioPlaybackSeams.directSoundCreate8(nullptr, &g_pDirectSound, nullptr);
  if (FAILED(result)) {
    // Cleared so that ReleaseDirectSound does not release a pointer the failed call may have left
    // behind.
    g_pDirectSound = nullptr;
    return Fail(result, "DirectSoundCreate8 failed \n");
  }
  result = g_pDirectSound->SetCooperativeLevel(g_mainWnd, DSSCL_NORMAL);
  if (FAILED(result)) return Fail(result, "SetCooperativeLevel failed \n");

  // 16-bit stereo at 48000 Hz: 4 bytes per sample frame, 192000 bytes per second.
  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = AUDIO_CHANNELS;
  format.nSamplesPerSec = AUDIO_SAMPLE_RATE;
  format.wBitsPerSample = 16;
  format.nBlockAlign = AUDIO_BYTES_PER_SAMPLE_FRAME;
  format.nAvgBytesPerSec = AUDIO_BYTES_PER_SECOND;
  format.cbSize = 0;
  DSBUFFERDESC description = {};
  description.dwSize = sizeof description;
  description.dwFlags = kBufferFlags;
  // 7680 bytes are 40 ms at 192000 bytes per second.
  description.dwBufferBytes = AUDIO_PLAY_BUFFER_BYTES;
  description.lpwfxFormat = &format;
  result = g_pDirectSound->CreateSoundBuffer(&description, &g_pDSBuffer, nullptr);
  if (FAILED(result)) {
    g_pDSBuffer = nullptr;
    return Fail(result, "CreateSoundBuffer failed \n");
  }
  result = g_pDSBuffer->QueryInterface(IID_IDirectSoundBuffer8,
                                       reinterpret_cast<void**>(&g_pDSBuffer8));
  if (FAILED(result)) {
    g_pDSBuffer8 = nullptr;
    return Fail(result, "g_pDSBuffer->QueryInterface IID_IDirectSound8 falied \n");
  }
  return SetQuarterNotifications();
}

void PlayDirectSoundLoop(void) {
  // The buffer is zeroed and rewound before Play, so quarter 0, which nothing writes before the
  // first wake-up, plays as silence.
  SilenceWholeBuffer();
  g_pDSBuffer8->SetCurrentPosition(0);
  g_pDSBuffer8->Play(0, 0, DSBPLAY_LOOPING);
  // Staging area for one quarter, 1920 bytes, filled by FillQuarter and copied into the buffer.
  uint8_t* pchTmp = static_cast<uint8_t*>(malloc(AUDIO_QUARTER_BYTES));
  if (pchTmp == nullptr) {
    OnLogMessage("pchTmp malloc failed \n");
    return;
  }
  // The four notification events and, when it exists, the stop event; any one of them wakes the
  // loop.
  HANDLE wakeUps[AUDIO_QUARTERS + 1];
  DWORD wakeUpCount = 0;
  for (HANDLE event : g_dsNotifyEvents) wakeUps[wakeUpCount++] = event;
  if (g_audioStopEvent != nullptr) wakeUps[wakeUpCount++] = g_audioStopEvent;

  DWORD writeOffset = AUDIO_QUARTER_BYTES;  // one quarter ahead of the play position
  long silentRun = 0;
  BacklogWatch backlog = {0, 0};
  DropLog drops = {0, 0, false};
  // The first quarter is filled without waiting, so quarter 1 holds sound before the play position
  // reaches it.
  bool first = true;
  while (g_audioPlayRun) {
    // The quarter to fill follows from the write offset alone, whichever quarter began.
    if (!first && WaitForMultipleObjects(wakeUpCount, wakeUps, FALSE, INFINITE) == WAIT_FAILED) {
      OnLogMessage("AudioPlayProc: waiting for the sound buffer failed \n");
      break;
    }
    first = false;
    // Rechecked after waking, because the stop clears the flag before it sets g_audioStopEvent.
    if (!g_audioPlayRun) break;
    QuarterFill fill = FillQuarter(&g_audioPcmRing, pchTmp, AUDIO_QUARTER_MS, &backlog);
    CountQuarter(fill, &silentRun, &drops);
    DWORD written = 0;
    if (!WriteQuarter(writeOffset, pchTmp, &written)) break;
    // For example, the offset runs 1920, 3840, 5760, 0, 1920 as whole quarters are written.
    writeOffset = (writeOffset + written) % AUDIO_PLAY_BUFFER_BYTES;
  }
  free(pchTmp);
}

void ReleaseDirectSound(void) {
  // The buffer is stopped before its interfaces are released.
  if (g_pDSBuffer8 != nullptr) g_pDSBuffer8->Stop();
  ReleaseInterface(&g_pDSBuffer8);
  ReleaseInterface(&g_pDSBuffer);
  ReleaseInterface(&g_pDirectSound);
  // Each handle is nulled after closing, so a later call closes nothing twice.
  for (HANDLE& event : g_dsNotifyEvents) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
}

DWORD WINAPI AudioPlayProc(LPVOID) {
  OnLogMessage("AudioPlayProc start \n");
  if (FAILED(InitDirectSound())) {
    MessageBoxW(nullptr, L"打开音频播放器失败，请检查设备", L"错误", MB_OK | MB_SYSTEMMODAL);
    OnLogMessage("AudioPlayProc exit(-1) \n");
    return static_cast<DWORD>(-1);
  }
  PlayDirectSoundLoop();
  // Runs however the loop ended; on a failed set-up, Fail has already released everything.
  ReleaseDirectSound();
  OnLogMessage("AudioPlayProc exit(0) \n");
  return 0;
}
