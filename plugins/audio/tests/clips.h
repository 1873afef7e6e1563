// clips.h: small clips built in the tests: constants, impulses, tones and seeded noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "quarlo/audio/decoded_sound.h"

namespace quarlo::audio::testing {

inline SharedSound clip_of(std::vector<float> samples, uint32_t channels, uint32_t rate) {
  auto c = std::make_shared<DecodedSound>();
  c->frames = samples.size() / channels;
  c->samples = std::move(samples);
  c->channels = channels;
  c->sample_rate = rate;
  return c;
}

inline SharedSound constant_clip(float value, uint64_t frames, uint32_t channels, uint32_t rate) {
  return clip_of(std::vector<float>(frames * channels, value), channels, rate);
}

// Mono, 1.0 at frame `at`, 0 elsewhere.
inline SharedSound impulse_clip(uint64_t frames, uint64_t at, uint32_t rate = 48000) {
  std::vector<float> s(frames, 0.0f);
  s[at] = 1.0f;
  return clip_of(std::move(s), 1, rate);
}

inline SharedSound tone_clip(double hz, uint32_t rate, uint64_t frames, float amplitude = 0.5f) {
  std::vector<float> s(frames);
  for (uint64_t i = 0; i < frames; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return clip_of(std::move(s), 1, rate);
}

// Fixed-seed noise in -1..1, `channels` interleaved.
inline SharedSound noise_clip(uint64_t frames, uint32_t channels, uint32_t rate, uint32_t seed = 7) {
  std::vector<float> s(frames * channels);
  uint32_t x = seed;
  for (float& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
  }
  return clip_of(std::move(s), channels, rate);
}

}  // namespace quarlo::audio::testing
