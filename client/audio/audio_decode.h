// AudioDecodeProc: takes Opus payloads from g_audioPacketRing, decodes each into one PCM frame
// of g_audioPcmRing with the one multistream decoder, and starts the playback thread.
#pragma once

#include <windows.h>

#include <opus/opus_multistream.h>

// 48000 Hz, 2 channels, 1 stream, 1 coupled stream, mapping {0, 1}; made once, kept until the
// process ends.
extern OpusMSDecoder* g_opusDecoder;

// Where the decoder is made. The default is opus_multistream_decoder_create; tests refuse it.
struct AudioDecodeSeams {
  OpusMSDecoder* (*createDecoder)(opus_int32 rate, int channels, int streams, int coupledStreams,
                                  const unsigned char* mapping, int* error);
};
extern AudioDecodeSeams g_audioDecodeSeams;

// Makes g_opusDecoder unless it exists. 0, or the Opus error.
int AudioOpusDecoderInit(void);

enum AudioDecodeStep {
  AUDIO_DECODE_NOTHING,     // the packet ring is empty
  AUDIO_DECODE_DROPPED,     // the PCM ring is full: the packet was taken and dropped
  AUDIO_DECODE_FAILED,      // the decoder refused the packet: taken, logged, nothing added
  AUDIO_DECODE_DONE,        // one frame added to the PCM ring
  AUDIO_DECODE_CONCEALED,   // a gap already bridged while it lasted: taken, nothing added
};

enum {
  // Packets that stop coming for this long while the playback runs short are a gap (or the
  // end of the stream): the decoder bridges it while it lasts, with concealed frames up to a
  // quarter's whenever the playback says it runs short (g_audioPcmShortEvent).
  AUDIO_GAP_MS = 10,
  // At most this many frames (150 ms) of a gap are concealed: enough for a loss of several
  // packets and the time the core holds the packets behind it. After that the stream counts
  // as ended and the playback goes silent.
  AUDIO_MOST_CONCEALED_FRAMES = 30,
};

// One packet from g_audioPacketRing into g_audioPcmRing, at `now` (PreciseMs). A slot of
// length 0 marks lost packets: the decoder conceals one frame, unless the gap was already
// bridged while it lasted. The frame's tag is the packet's.
AudioDecodeStep DecodeOneAudioPacket(DWORD now);

// With the packet ring empty at `now`: conceals one frame into g_audioPcmRing when packets
// came before, none for AUDIO_GAP_MS, fewer than a quarter's frames wait to be played and the
// gap has not yet had AUDIO_MOST_CONCEALED_FRAMES. True when it did.
bool ConcealGapFrame(DWORD now);

// Forgets the stream: no gap until the next packet. For tests.
void ResetAudioGap(void);

// Thread procedure: 0 after g_audioDecodeRun was cleared, -1 when its set-up failed (after a
// message box). The run flag is set by whoever starts it.
DWORD WINAPI AudioDecodeProc(LPVOID unused);
