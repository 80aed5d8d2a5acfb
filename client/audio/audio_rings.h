// The two rings of the audio path, in static storage for the life of the process, the events
// that tell each ring's reader that something arrived, and the one that tells the PCM ring's
// writer that its reader runs short:
//   g_audioPacketRing  writer: the core's audio decoder thread (AudioRendererSubmitPacket);
//                      reader: AudioDecodeProc. Opus payloads tagged with their RTP sequence
//                      number; a slot of length 0 marks packets lost before that number.
//   g_audioPcmRing     writer: AudioDecodeProc; reader: the playback loop. Decoded frames.
#pragma once

#include <windows.h>

#include "pw_ring.h"

extern PwRing g_audioPacketRing;
extern PwRing g_audioPcmRing;

// Auto-reset, set after every slot published into the ring of the same name. Null until
// PrepareAudioRings made them; setting a null event is skipped.
extern HANDLE volatile g_audioPacketEvent;
extern HANDLE volatile g_audioPcmEvent;
// Auto-reset, set by the playback when a quarter is nearly due and fewer than its frames wait:
// the decode thread then bridges the gap with concealed frames. Null like the two above.
extern HANDLE volatile g_audioPcmShortEvent;

// Empties both rings and makes the three events. Runs before the stream core starts, so that
// no reset ever meets a writer; the threads never reset a ring. False when an event cannot be
// made (the threads then poll instead of waiting for it).
bool PrepareAudioRings(void);

// Sets `event` unless it is null.
void SignalAudioEvent(HANDLE event);
