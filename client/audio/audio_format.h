// The one sound format of the client, from the Opus decoder to the DirectSound buffer: 48000 Hz,
// two channels interleaved, 16-bit signed samples.
#pragma once

enum {
  AUDIO_SAMPLE_RATE = 48000,
  AUDIO_CHANNELS = 2,
  AUDIO_BYTES_PER_SAMPLE_FRAME = 4,  // both channels of one sample
  AUDIO_BYTES_PER_SECOND = AUDIO_SAMPLE_RATE * AUDIO_BYTES_PER_SAMPLE_FRAME,

  // One Opus packet of the host decodes to 5 ms.
  AUDIO_FRAME_SAMPLES = 240,
  AUDIO_FRAME_BYTES = AUDIO_FRAME_SAMPLES * AUDIO_BYTES_PER_SAMPLE_FRAME,  // 960

  // The looping playback buffer: 40 ms in four quarters of 10 ms, two frames each.
  AUDIO_PLAY_BUFFER_BYTES = 7680,
  AUDIO_QUARTERS = 4,
  AUDIO_QUARTER_BYTES = AUDIO_PLAY_BUFFER_BYTES / AUDIO_QUARTERS,  // 1920
  AUDIO_QUARTER_MS = 10,
  AUDIO_FRAMES_PER_QUARTER = AUDIO_QUARTER_BYTES / AUDIO_FRAME_BYTES,
};
