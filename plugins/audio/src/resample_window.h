// resample_window.h: the polyphase dot product over a window inside a mono or stereo clip, shared by
// the resampler and the mixer's steady loop so both compute the same value the same way.
#pragma once

#include <utility>

#include "quarlo/audio/resample.h"

namespace quarlo::audio {

// `s` points at the window's first frame; `p` is the phase, `t` the fraction toward phase p + 1.
[[gnu::always_inline]] inline std::pair<float, float> resample_window(const Resampler::Tables& tables, const float* s,
                                                                      uint32_t channels, int p, float t) {
  if (channels == 1) {
    const float* taps = tables.mono_taps[p];
    const float* deltas = tables.mono_deltas[p];
    float lane[kResamplerTaps];
    for (int k = 0; k < kResamplerTaps; ++k) lane[k] = (taps[k] + t * deltas[k]) * s[k];
    float acc[4];
    for (int j = 0; j < 4; ++j) acc[j] = (lane[j] + lane[j + 4]) + (lane[j + 8] + lane[j + 12]);
    float v = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    return {v, v};
  }
  const float* taps = tables.stereo_taps[p];
  const float* deltas = tables.stereo_deltas[p];
  float lane[2 * kResamplerTaps];
  for (int k = 0; k < 2 * kResamplerTaps; ++k) lane[k] = (taps[k] + t * deltas[k]) * s[k];
  float acc[8];
  for (int j = 0; j < 8; ++j) acc[j] = (lane[j] + lane[j + 8]) + (lane[j + 16] + lane[j + 24]);
  return {(acc[0] + acc[2]) + (acc[4] + acc[6]), (acc[1] + acc[3]) + (acc[5] + acc[7])};
}

}  // namespace quarlo::audio
