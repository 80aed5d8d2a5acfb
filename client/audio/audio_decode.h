// AudioDecodeProc: takes Opus payloads from g_audioPacketRing, decodes each into one PCM frame
// of g_audioPcmRing with the one multistream decoder, and starts the playback thread.
#pragma once

#include <windows.h>

struct OpusMSDecoder;

// 48000 Hz, 2 channels, 1 stream, 1 coupled stream, mapping {0, 1}; made once, kept until the
// process ends.
extern OpusMSDecoder* g_opusDecoder;

// Makes g_opusDecoder unless it exists. 0, or the Opus error.
int AudioOpusDecoderInit(void);

enum AudioDecodeStep {
  AUDIO_DECODE_NOTHING,     // the packet ring is empty
  AUDIO_DECODE_DROPPED,     // the PCM ring is full: the packet was taken and dropped
  AUDIO_DECODE_FAILED,      // the decoder refused the packet: taken, logged, nothing added
  AUDIO_DECODE_DONE,        // one frame added to the PCM ring
};

// One packet from g_audioPacketRing into g_audioPcmRing. A slot of length 0 is decoded as a
// lost packet: the decoder conceals one frame. The frame's tag is the packet's.
AudioDecodeStep DecodeOneAudioPacket(void);

// Thread procedure: 0 after g_audioDecodeRun was cleared, -1 when its set-up failed (after a
// message box). The run flag is set by whoever starts it.
DWORD WINAPI AudioDecodeProc(LPVOID unused);
