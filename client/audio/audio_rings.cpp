/*
 * Holds the two audio rings and their three auto-reset events; PrepareAudioRings empties both
 * rings and creates each event that is still null.
 */
#include "audio_rings.h"

PwRing g_audioPacketRing;
PwRing g_audioPcmRing;
HANDLE volatile g_audioPacketEvent = nullptr;
HANDLE volatile g_audioPcmEvent = nullptr;
HANDLE volatile g_audioPcmShortEvent = nullptr;

namespace {

bool MakeEvent(HANDLE volatile* event) {
  // Only a null handle is replaced, so a second call keeps the events it made before.
  if (*event == nullptr) *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return *event != nullptr;
}

}  // namespace

bool PrepareAudioRings(void) {
  ResetPwRing(&g_audioPacketRing);
  ResetPwRing(&g_audioPcmRing);
  // All three are tried even after one fails, so every event that can be made exists.
  bool packetEvent = MakeEvent(&g_audioPacketEvent);
  bool pcmEvent = MakeEvent(&g_audioPcmEvent);
  bool shortEvent = MakeEvent(&g_audioPcmShortEvent);
  return packetEvent && pcmEvent && shortEvent;
}

void SignalAudioEvent(HANDLE event) {
  if (event != nullptr) SetEvent(event);
}
