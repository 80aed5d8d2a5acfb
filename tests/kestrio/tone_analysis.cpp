/*
 * Measures recorded interleaved stereo 16-bit sound over one stretch of frames: a channel's RMS
 * level, the amplitude at a single frequency through a Hann-windowed Goertzel filter, and a
 * stepped scan that picks the frequency with the largest such amplitude.
 */
#include "tone_analysis.h"

#include <math.h>

double ChannelRms(const SoundSpan& span, int channel) {
  if (span.frames == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < span.frames; i++) {
    // Left is the even sample and right the odd one: frame 10 of the right channel is sample 21.
    double v = (*span.samples)[(span.firstFrame + i) * 2 + channel];
    sum += v * v;
  }
  return sqrt(sum / span.frames);
}

double ToneAmplitude(const SoundSpan& span, int channel, double frequency, int sampleRate) {
  if (span.frames == 0) return 0;
  // Goertzel, windowed with a Hann window so that a neighbouring tone does not leak in.
  const double pi = 3.14159265358979323846;
  double omega = 2 * pi * frequency / sampleRate;
  double coefficient = 2 * cos(omega);
  double previous = 0, beforePrevious = 0, windowSum = 0;
  for (size_t i = 0; i < span.frames; i++) {
    double window = 0.5 - 0.5 * cos(2 * pi * i / (span.frames - 1));
    windowSum += window;
    double v = (*span.samples)[(span.firstFrame + i) * 2 + channel] * window;
    double current = v + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  // The squared magnitude of the last filter state; it is clamped to 0 below in case rounding
  // drives it negative.
  double power = previous * previous + beforePrevious * beforePrevious -
                 coefficient * previous * beforePrevious;
  // Dividing by the window's sum and doubling turns the magnitude into a peak amplitude.
  return 2 * sqrt(power > 0 ? power : 0) / windowSum;
}

double StrongestFrequency(const SoundSpan& span, int channel, double lowest, double highest,
                          double step, int sampleRate) {
  double best = lowest, bestAmplitude = -1;
  for (double f = lowest; f <= highest; f += step) {
    double amplitude = ToneAmplitude(span, channel, f, sampleRate);
    // The strict comparison keeps the lower frequency on a tie, and a start of -1 means the first
    // frequency is always taken.
    if (amplitude > bestAmplitude) {
      bestAmplitude = amplitude;
      best = f;
    }
  }
  return best;
}
