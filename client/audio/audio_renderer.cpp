/*
 * Provides the stream core's audio callbacks: four of them only log a marker line, and the packet
 * callback copies each payload into g_audioPacketRing and wakes the decode thread.
 */
#include "audio_renderer.h"

#include "audio_rings.h"
#include "log_file.h"

void AudioRendererInit(int, int, int, int) { OnLogMessage("callback5\n"); }

void AudioRendererStart(void) { OnLogMessage("callback1\n"); }

void AudioRendererStop(void) { OnLogMessage("callback2\n"); }

void AudioRendererCleanup(void) { OnLogMessage("callback3\n"); }

void AudioRendererSubmitPacket(const unsigned char* payload, int length,
                               unsigned short sequenceNumber) {
  // The decode thread is woken only when PutPwRingBuffer returned 0.
  if (PutPwRingBuffer(&g_audioPacketRing, payload, length, sequenceNumber) == 0) {
    SignalAudioEvent(g_audioPacketEvent);
  }
}

AudioRendererCallbacks g_clientAudioCallbacks = {
    AudioRendererInit,  AudioRendererStart, AudioRendererStop, AudioRendererCleanup,
    AudioRendererSubmitPacket, 0,
};
