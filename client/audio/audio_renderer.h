// The application's AudioRendererCallbacks: the stream core hands every received Opus payload
// to submitPacket from its audio decoder thread (capabilities 0), which only copies it into
// g_audioPacketRing; decoding happens on AudioDecodeProc.
#pragma once

#include "callbacks.h"

void AudioRendererInit(int a, int b, int c, int d);
void AudioRendererStart(void);
void AudioRendererStop(void);
void AudioRendererCleanup(void);
// Puts the payload, tagged with its sequence number, into g_audioPacketRing; a call with no
// payload and length 0 puts a slot of length 0 (packets lost before that number). Dropped
// without a word when the ring is full or the payload does not fit a slot.
void AudioRendererSubmitPacket(const unsigned char* payload, int length,
                               unsigned short sequenceNumber);

// What WinMain points g_audioTable at; the core copies it by value at start.
extern AudioRendererCallbacks g_clientAudioCallbacks;
