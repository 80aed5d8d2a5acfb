// Looks at recorded stereo sound: how loud each channel is over a stretch, how much of it lies
// at a given frequency, and which frequency of a range carries the most.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct SoundSpan {
  const std::vector<int16_t>* samples;  // interleaved stereo
  size_t firstFrame;                    // sample frames (both channels)
  size_t frames;
};

// Root-mean-square level of one channel (0 left, 1 right), in sample units.
double ChannelRms(const SoundSpan& span, int channel);

// Amplitude of `frequency` (Hz) in one channel, in sample units (a full-scale sine of that
// frequency gives about 32767).
double ToneAmplitude(const SoundSpan& span, int channel, double frequency, int sampleRate);

// The frequency from `lowest` to `highest` in `step` Hz steps with the largest amplitude.
double StrongestFrequency(const SoundSpan& span, int channel, double lowest, double highest,
                          double step, int sampleRate);
